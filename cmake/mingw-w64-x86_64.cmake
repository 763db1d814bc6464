# Cross-builds TORVIK for 64-bit Windows with Debian's MinGW-w64 compilers (the POSIX-threads
# flavour, which gives std::thread and std::mutex). tools/build-windows.sh uses it:
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DTRV_WINDOWS_DEPS=<prefix holding static libpng and libjpeg>
#
# Everything is linked statically, so the module and the programs need no MinGW runtime DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TRV_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TRV_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TRV_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TRV_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${TRV_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${TRV_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries and headers come from the MinGW sysroot and from our own prefix of static libraries;
# programs (the framework's juceaide) come from the build machine.
set(TRV_WINDOWS_DEPS "" CACHE PATH "Prefix with the static libpng and libjpeg built for MinGW")
set(CMAKE_FIND_ROOT_PATH /usr/${TRV_MINGW_TRIPLET} ${TRV_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The sysroot holds zlib both as import library and static library: take the static one. pkg-config
# looks at the cross libraries only, never at the build machine's.
set(ZLIB_LIBRARY /usr/${TRV_MINGW_TRIPLET}/lib/libz.a CACHE FILEPATH "Static MinGW zlib")
set(ENV{PKG_CONFIG_LIBDIR} "${TRV_WINDOWS_DEPS}/lib/pkgconfig")

# Debian's JUCE package lives outside the cross root; its config imports the build machine's
# prebuilt juceaide, so nothing has to be built for the build machine.
if(NOT JUCE_DIR)
    file(GLOB TRV_JUCE_CONFIG_DIRS /usr/lib/x86_64-linux-gnu/cmake/JUCE-*)
    list(GET TRV_JUCE_CONFIG_DIRS 0 TRV_JUCE_CONFIG_DIR)
    set(JUCE_DIR "${TRV_JUCE_CONFIG_DIR}" CACHE PATH "Debian's JUCE CMake config folder")
endif()

# No MinGW runtime DLL beside the binaries: libgcc, libstdc++ and winpthreads are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Tests and tools run under Wine on the build machine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine CACHE STRING "Runs the cross-built programs")
