// The small decoders of outside text: Base64, Windows-1250, the dollar escapes and the time
// stamps of the container. Each must take anything, and what it gives back must survive the
// way back: encode(decode(x)) == decode(x), the 256 bytes of Windows-1250 both ways, and a
// time stamp read is written again with the same calendar year (local time is UTC here).
#include <charconv>
#include <string>

#include "container/container_text.h"
#include "fuzz_support.h"
#include "platform/base64.h"
#include "platform/cp1250.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvik;
    fuzz::ScratchDir();
    const std::string_view text = fuzz::AsText(data, size);

    const std::string bytes = Base64Decode(text);
    for (const Base64Lines lines :
         {Base64Lines::None, Base64Lines::AfterEach57Bytes, Base64Lines::Lines76}) {
        if (Base64Decode(Base64Encode(bytes, lines)) != bytes) fuzz::Broken("Base64 way back");
    }

    if (Utf8ToCp1250(Cp1250ToUtf8(text)) != text) fuzz::Broken("Windows-1250 way back");
    const std::string narrowed = Utf8ToCp1250(text);
    AnsiSameText(AnsiUpperCase(text), AnsiLowerCase(text));

    const std::string unescaped = DollarUnescape(text);
    EscapeContainerContent(Utf8ToCp1250(unescaped), true);
    EscapeContainerContent(narrowed, false);
    EscapeContainerName(text);

    if (const auto t = ParseContainerTime(text)) {
        const std::string again = FormatContainerTime(*t);
        int year = 0;
        std::from_chars(text.data(), text.data() + text.size(), year);
        int yearAgain = 0;
        std::from_chars(again.data(), again.data() + again.size(), yearAgain);
        if (year != yearAgain) fuzz::Broken("time stamp " + std::string(text) + " -> " + again);
        if (ParseContainerTime(again) != t) fuzz::Broken("time stamp way back: " + again);
    }
    return 0;
}
