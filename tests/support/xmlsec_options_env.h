#pragma once
// As in the program: the xmlsec options are set before xmlsec is first initialised, whichever
// test initialises it. Including this header registers that once per test program.
#include <gtest/gtest.h>

#include "crypto/xml_signature.h"

namespace tarvik::test {

class XmlSecOptionsEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { SetXmlSecOptions(xsoBase64NoLineBreaks); }
};

inline const ::testing::Environment* const kXmlSecOptions =
    ::testing::AddGlobalTestEnvironment(new XmlSecOptionsEnvironment);

}  // namespace tarvik::test
