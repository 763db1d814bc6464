/*
 * Translates short interface texts by searching a fixed list of English and Spanish pairs. The
 * pairs are stored as UTF-8 literals and converted to juce::String once, at the first Spanish
 * lookup; later lookups scan the converted rows from top to bottom. English requests skip the list
 * entirely.
 */
#include "Translations.h"

#include <array>
#include <utility>

namespace trv
{

namespace
{
// clang-format off
constexpr std::array<std::pair<const char*, const char*>, 65> table{{
    {"All", "Todos"},
    {"Keys", "Teclas"},
    {"Drums", "Batería"},
    {"Mix", "Mezcla"},
    {"Vocals", "Voces"},
    {"Pads", "Capas"},
    {"Snare", "Caja"},
    {"User", "Usuario"},
    {"Guitar", "Guitarra"},
    {"Bass", "Bajo"},
    {"Percussion", "Percusión"},
    {"Kick", "Bombo"},
    {"TORVIK Presets", "Ajustes de TORVIK"},
    {"Search presets", "Buscar ajustes"},
    {"    Favorites", "    Favoritos"},
    {"No results", "Sin resultados"},
    {"Preset name", "Nombre del ajuste"},
    {"Save New", "Guardar"},
    {"Rename", "Renombrar"},
    {"Confirm?", "¿Confirmar?"},
    {"Delete", "Eliminar"},
    {"Copy", "Copiar"},
    {"Paste", "Pegar"},
    {"Advanced", "Avanzado"},
    {"IN", "ON"},
    {"EXT SC", "SC EXT"},
    {"LISTEN", "OÍR"},
    {"LINK", "ENLACE"},
    {"SOFT", "SUAVE"},
    {"OFF", "NO"},
    {"FADE", "FUNDIR"},
    {"SC GAIN", "GANANCIA SC"},
    {"SC FILTER", "FILTRO SC"},
    {"MAKE-UP", "GANANCIA"},
    {"THRESHOLD", "UMBRAL"},
    {"RATIO", "RELACIÓN"},
    {"ATTACK", "ATAQUE"},
    {"RELEASE", "LIBERACIÓN"},
    {"RANGE", "RANGO"},
    {"MIX", "MEZCLA"},
    {"TRIM", "SALIDA"},
    {"RATE-S", "TIEMPO"},
    {"KNEE", "CODO"},
    {"COLOUR", "COLOR"},
    {"HIGH PASS", "PASAALTOS"},
    {"LOW PASS", "PASABAJOS"},
    {"Off", "No"},
    {"Peak", "Pico"},
    {"Clean", "Limpio"},
    {"COPIED", "COPIADO"},
    {"PASTED", "PEGADO"},
    {"COPIED TO OTHER BANK", "COPIADO AL OTRO BANCO"},
    {"Mix Bus / Silk", "Bus de mezcla / Seda"},
    {"Mix Bus / Tight", "Bus de mezcla / Firme"},
    {"Master / Transparent", "Máster / Transparente"},
    {"Master / Warm Tape", "Máster / Cinta cálida"},
    {"Drums / Punch", "Batería / Pegada"},
    {"Drums / Parallel", "Batería / Paralelo"},
    {"Bass / Anchor", "Bajo / Ancla"},
    {"Vocals / Stack", "Voces / Capas"},
    {"Keys / Velvet", "Teclas / Terciopelo"},
    {"Bass Sidechain", "Bajo con sidechain"},
    {"Init / Clean", "Inicio / Limpio"},
    {"Bus / Classic", "Bus / Clásico"},
    {"Master", "Máster"},}};
// clang-format on

struct Row
{
    juce::String english, spanish;
};

// The row count comes from the size declared for the table, which has to grow with each added row.
// Too many rows fail to compile, while too few leave null pointers in the last pairs.
const std::array<Row, table.size()>& rows()
{
    // A function-local static is initialised once, even when two threads make the first call
    // together. The returned reference stays valid until static destruction.
    static const auto decoded = []
    {
        std::array<Row, table.size()> result;
        for (size_t i = 0; i < table.size(); ++i)
            result[i] = {juce::String::fromUTF8(table[i].first), juce::String::fromUTF8(table[i].second)};
        return result;
    }();
    return decoded;
}
} // namespace

int translationCount()
{
    return (int)table.size();
}

juce::String localise(const juce::String& text, bool spanish)
{
    if (!spanish)
        return text;
    // Case and spacing are part of the key: "Mix" gives "Mezcla" but "MIX" gives "MEZCLA", and
    // "Favorites" without its four leading spaces finds nothing. Combined names are not split, so
    // "Drums / Punch" needs its own row.
    for (const auto& row : rows())
        if (row.english == text)
            return row.spanish;
    return text;
}

} // namespace trv
