# cmake -DFILES=<dsp sources and headers> -DSTAMP=<file> -P check-dsp-includes.cmake
# Fails when a DSP file includes a header in quotes that is not one of the DSP's own files, or a
# framework header in angle brackets. On success, touches the stamp.
set(own)
foreach(file IN LISTS FILES)
    get_filename_component(name "${file}" NAME)
    list(APPEND own "${name}" "engine/${name}")
endforeach()

set(violations)
foreach(file IN LISTS FILES)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
        if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
            list(FIND own "${CMAKE_MATCH_1}" found)
            if(found EQUAL -1)
                list(APPEND violations "${file}: ${line}")
            endif()
        elseif(line MATCHES "#[ \t]*include[ \t]*<(juce|Juce|JUCE)[^>]*>")
            list(APPEND violations "${file}: ${line}")
        endif()
    endforeach()
endforeach()

if(violations)
    list(JOIN violations "\n  " text)
    message(FATAL_ERROR "The DSP (engine's signal path) includes code above it:\n  ${text}")
endif()
file(TOUCH "${STAMP}")
