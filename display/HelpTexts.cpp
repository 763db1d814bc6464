/*
 * Looks up the hint shown for a control, in English or Spanish, from one constant table. A name
 * first passes through helpAlias, which maps several controls onto one shared row; helpTextFor
 * then walks the table for an exact key and falls back to defaultHelpText. There is no state to
 * set up and no call order to keep, and helpTable with helpTableSize gives outside code the same
 * rows.
 */
#include "HelpTexts.h"

#include <iterator>

namespace trv
{

namespace
{

// Case matters: "link" is the amount of linking and "LINK" the switch, so changing a key's case
// sends a control to another row or to the default text. A name that helpAlias rewrites, such as
// "Power" or "B", would not reach a row of its own here. Both language columns hold UTF-8, the
// English one too, as in "−3 dBFS" and "0–20 dB".
const HelpText table[]{
    {"outputTrim", "Adjust the final output level after mixing.", "Ajusta el nivel final de la mezcla."},
    {"fadeRate", "Set the length of each fade from 1 to 60 seconds.",
     "Duración de cada fundido, de 1 a 60 segundos."},
    {"FADE", "Fade out when enabled. Switch off to fade back in.",
     "Activa el fundido de salida o desactívalo para recuperar el nivel."},
    {"threshold", "Lower Threshold to compress more of the signal.",
     "Umbral a partir del cual se comprime la señal. Bájalo para obtener más reducción."},
    {"makeup", "Restore level after compression. Compare with IN at matching loudness.",
     "Recupera el nivel perdido al comprimir. Compara con IN a un volumen similar."},
    {"attack", "Fast attack catches peaks. Slow attack preserves more of the initial hit.",
     "Un ataque rápido controla los picos. Uno lento deja pasar más del golpe inicial."},
    {"release", "Recovery time. A adapts recovery to the duration of the sound.",
     "Tiempo de recuperación. A adapta la recuperación a la duración del sonido."},
    {"ratio", "Higher ratios reduce more of the signal above the threshold.",
     "Cuanto mayor sea la relación, más se reducen los niveles que superan el umbral."},
    {"mix", "Blend dry and compressed audio. At 100% only the compressed path is heard.",
     "Mezcla la señal original y la comprimida. Al 100 % solo se oye la comprimida."},
    {"range", "Limit maximum gain reduction. At 0 dB no compression is applied.",
     "Limita la reducción máxima de ganancia. A 0 dB desactiva la reducción."},
    {"hp", "Remove lows from the detector so the kick causes less compression.",
     "Filtra los graves del detector para que el bombo active menos la compresión."},
    {"knee", "Smooth the onset of compression around the threshold.",
     "Suaviza la entrada en compresión alrededor del umbral."},
    {"link", "Adjust how much gain reduction the left and right channels share.",
     "Ajusta cuánto comparten la reducción los canales izquierdo y derecho."},
    {"rms", "Blend peak and RMS detection.", "Combina detección de picos y nivel medio RMS."},
    {"drive", "Add saturation to the compressed signal before blending.",
     "Añade saturación a la señal comprimida antes de mezclarla."},
    {"LINK", "Fully link both channels or recall the previous link value.",
     "Enlaza ambos canales al 100 % o recupera el enlace anterior."},
    {"ANALOG", "Add harmonics and circuit hiss to the compressed signal. Adjust intensity with Colour.",
     "Añade armónicos y ruido de circuito a la señal comprimida. Ajusta la intensidad con Colour."},
    {"IN", "Enable compression or hear the original signal at matching latency.",
     "Activa el compresor o escucha la señal original con la misma latencia."},
    {"EXT SC", "Use the external key routed by your DAW to trigger compression.",
     "Usa la entrada externa como detector. Selecciona la pista que lo activa en tu DAW."},
    {"LISTEN", "Monitor the filtered detector signal. Disable before export.",
     "Escucha la señal filtrada del detector. Desactívalo antes de exportar."},
    {"NORMAL", "Hard clip at 0 dBFS. Press again to disable.",
     "Recorta los picos a 0 dBFS. Vuelve a pulsar para apagarlo."},
    {"SOFT", "Soften peaks above −3 dBFS with a −0.5 dBFS ceiling.",
     "Redondea los picos desde −3 dBFS con techo de −0,5 dBFS."},
    {"Clip", "Red indicates clipping or 0 dBFS peaks when clipping is off.",
     "El LED rojo indica recorte o picos de salida de 0 dBFS si el clip está apagado."},
    {"SC", "Toggle EXT SC to use the external sidechain.",
     "Activa o desactiva EXT SC para usar la señal externa."},
    {"Advanced", "Show or hide Lookahead and Advanced controls.",
     "Abre o cierra la anticipación y los controles avanzados."},
    {"Lookahead", "Anticipate peaks. The host receives the total latency.",
     "Anticipa la reducción para controlar el primer pico. El DAW recibe la latencia total."},
    {"VU", "The needle shows 0–20 dB of gain reduction.",
     "La aguja indica cuántos dB reduce el compresor, de 0 a 20."},
    {"History", "Compare input and compression. Click to freeze or right-click for time range.",
     "Compara entrada y compresión. Clic para congelar y clic derecho para elegir la duración."},
    {"Input", "Show or hide input.", "Muestra u oculta la curva de entrada."},
    {"Compressed", "Compressed signal before makeup, mix and clipping.",
     "Señal comprimida antes de recuperar ganancia, mezclar o recortar."},
    {"Freeze", "Freeze or resume the graph while audio continues.",
     "Congela o reanuda la gráfica sin detener el audio."},
    {"Preset", "Browse, audition and save presets.",
     "Abre la biblioteca para buscar, probar y guardar presets."},
    {"Library", "Click a preset to apply it or its star to mark it. Click outside to close.",
     "Pulsa un preset para aplicarlo o su estrella para marcarlo. Haz clic fuera para cerrar."},
    {"<", "Step through factory presets.", "Recorre los presets de fábrica."},
    {"A", "Compare settings in banks A and B.",
     "Alterna entre las dos configuraciones de comparación A y B."},
    {"Copy", "Copy the current settings.", "Copia los ajustes del banco actual."},
    {"Paste", "Apply copied settings to the active bank.", "Aplica los ajustes copiados al banco activo."},
    {"Brightness", "Switch between Light and Dark.", "Cambia entre la interfaz clara y la oscura."},
    {"Menu", "Change zoom, oversampling and language.", "Ajusta zoom, sobremuestreo e idioma."},
};

} // namespace

// The array has static storage, so the pointer and the strings in its rows stay valid for the
// whole run. There is no end marker, so a caller has to stop at helpTableSize().
const HelpText* helpTable()
{
    return table;
}

int helpTableSize()
{
    // The array's length is deduced from its rows, so a row added or removed changes this count by
    // itself.
    return (int)std::size(table);
}

// Tests run one after another and the first hit returns. The result is not passed through again,
// so an alias has to name a real table key: aliases don't chain.
juce::String helpAlias(const juce::String& name)
{
    if (name == "Power")
        return "IN";
    if (name == "B")
        return "A";
    if (name == ">")
        return "<";
    // A prefix test, so whatever follows a lower-case "ahead" is ignored. "Ahead" with a capital
    // does not match and is returned unchanged.
    if (name.startsWith("ahead"))
        return "Lookahead";
    return name;
}

juce::String defaultHelpText(bool spanish)
{
    // The Spanish sentence holds an accented letter, so its bytes go through fromUTF8; the English
    // one is plain ASCII and can be built directly.
    return spanish ? juce::String::fromUTF8("Pasa el puntero sobre un control para ver su función.")
                   : juce::String("Hover over a control to see its function.");
}

juce::String helpTextFor(const juce::String& name, bool spanish)
{
    const auto key = helpAlias(name);
    // Scans from the top and stops at the first equal key. For example ">" has become "<" by now
    // and yields the row about stepping through presets, while "Mix" equals no key, because the
    // row is "mix", and falls through to the default.
    for (const auto& row : table)
        if (key == row.key)
            return juce::String::fromUTF8(spanish ? row.spanish : row.english);
    return defaultHelpText(spanish);
}

} // namespace trv
