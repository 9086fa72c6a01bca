#include "xml_test_env.h"

#include "crypto/xml_signature.h"

namespace tarvik::test {
namespace {

// As in the program: the option is set before xmlsec is first initialised, whichever test
// initialises it.
class XmlSecOptionsEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { SetXmlSecOptions(xsoBase64NoLineBreaks); }
};

[[maybe_unused]] const ::testing::Environment* const kXmlSecOptions =
    ::testing::AddGlobalTestEnvironment(new XmlSecOptionsEnvironment);

}  // namespace
}  // namespace tarvik::test
