// EET answers from a hostile server: the signed-body test, the signature check and the reading
// of the answer. What is read must come from the Body: a FIK that the text shows only
// outside every Body element was taken from where nobody signed it.
#include <cstdint>
#include <string>
#include <utility>

#include "app/terr.h"
#include "eetclient/eet_client.h"
#include "eetclient/req_resp_data.h"
#include "fuzz_support.h"

namespace {

// Local name of the element whose tag starts at text[at] == '<'; closing marks a "</".
std::string_view TagName(std::string_view text, std::size_t at, bool& closing) {
    std::size_t i = at + 1;
    closing = i < text.size() && text[i] == '/';
    if (closing) ++i;
    const std::size_t end = text.find_first_of(" \t\r\n/>", i);
    std::string_view name = text.substr(i, end == std::string_view::npos ? end : end - i);
    if (const std::size_t colon = name.rfind(':'); colon != std::string_view::npos)
        name.remove_prefix(colon + 1);
    return name;
}

bool InsideBody(std::string_view text, std::size_t pos) {
    int depth = 0;
    for (std::size_t at = text.find('<'); at != std::string_view::npos && at < pos;
         at = text.find('<', at + 1)) {
        // Comments and character data hold text, not tags.
        for (const auto& [open, close] :
             {std::pair{"<!--", "-->"}, std::pair{"<![CDATA[", "]]>"}}) {
            if (text.substr(at).starts_with(open)) {
                at = text.find(close, at);
                if (at == std::string_view::npos || at >= pos) return depth > 0;
            }
        }
        bool closing = false;
        if (TagName(text, at, closing) != "Body") continue;
        depth += closing ? -1 : 1;
    }
    return depth > 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvik;
    if (size < 1) return 0;
    fuzz::ScratchDir();
    const bool testAnswer = (data[0] & 1) != 0;
    const std::string answer(fuzz::AsText(data + 1, size - 1));

    TErr err;
    TEETCzech client(err);
    client.EETCzechAllowedAnswerErrorsEasy = (data[0] & 2) != 0 ? "5,6" : "";
    TEETXMLReqRespData exchange;
    exchange.DataNodeNameAnswer = "Body";
    exchange.XMLDataAnswer = answer;
    // Only that nothing breaks counts here, not the verdicts.
    (void)client.CheckAnswerSignature(exchange);

    std::uint8_t status = 0;
    std::string warning, result, fik;
    (void)ParseEETAnswer(&client, err, "EET Odpověď: ", testAnswer, exchange.XMLDataAnswerSign,
                         answer, status, warning, result, fik);
    if (!fik.empty()) {
        bool seen = false;
        bool inBody = false;
        for (std::size_t at = answer.find(fik); at != std::string::npos;
             at = answer.find(fik, at + 1)) {
            seen = true;
            inBody = inBody || InsideBody(answer, at);
        }
        if (seen && !inBody) fuzz::Broken("FIK taken from outside the Body: " + fik);
    }
    return 0;
}
