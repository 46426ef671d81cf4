#include "common/Md5Form.h"

#include <gtest/gtest.h>

#include <string>

#include "common/Md5.h"

namespace {

// The digest of "abc" in every form, and what must not pass for it.
TEST(Md5FormTest, EveryFormInEitherCase) {
  Md5 md5;
  md5.Update("abc", 3);
  const struct {
    std::string expected;
    Md5Form form;
  } cases[] = {
      {"900150983cd24fb0d6963f7d28e17f72", Md5Form::kHex},
      {"900150983CD24FB0D6963F7D28E17F72", Md5Form::kHex},
      {"kAFQmDzST7DWlj99KOF/cg==", Md5Form::kDigestBase64},
      {"KAFQMDZST7DWLJ99KOF/CG==", Md5Form::kDigestBase64},
      {"OTAwMTUwOTgzY2QyNGZiMGQ2OTYzZjdkMjhlMTdmNzI=", Md5Form::kHexBase64},
      {"otawmtuwotgzy2qynGZIMGQ2OTYZZJDKMJHLMTDMNZI=", Md5Form::kHexBase64},
      // The digest of something else, a cut form, padding missing, blanks around, nothing.
      {"d41d8cd98f00b204e9800998ecf8427e", Md5Form::kNone},
      {"900150983cd24fb0d6963f7d28e17f7", Md5Form::kNone},
      {"kAFQmDzST7DWlj99KOF/cg", Md5Form::kNone},
      {" 900150983cd24fb0d6963f7d28e17f72", Md5Form::kNone},
      {"", Md5Form::kNone},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchMd5Form(md5.Digest(), c.expected), c.form) << c.expected;
}

// A form is all that is checked: any 32 hexadecimal digits pass, whatever file they
// describe.
TEST(Md5FormTest, FormWithoutDigest) {
  const struct {
    const char* text;
    bool isForm;
  } cases[] = {
      {"900150983cd24fb0d6963f7d28e17f72", true},
      {"D41D8CD98F00B204E9800998ECF8427E", true},
      {"kAFQmDzST7DWlj99KOF/cg==", true},
      {"OTAwMTUwOTgzY2QyNGZiMGQ2OTYzZjdkMjhlMTdmNzI=", true},
      {"not-an-md5", false},                                   // no form at all
      {"900150983cd24fb0d6963f7d28e17f7g", false},             // a letter past f
      {"900150983cd24fb0d6963f7d28e17f7", false},              // one digit short
      {"kAFQmDzST7DWlj99KOF/cg", false},                       // padding missing
      {"kAFQmDzST7DWlj99KOF/c===", false},                     // padding too long
      {"kAFQmDzST7DWlj99KOF-cg==", false},                     // URL-safe alphabet
      {"OTAwMTUwOTgzY2QyNGZiMGQ2OTYzZjdkMjhlMTdmNzI", false},  // 44-form cut
      {" 900150983cd24fb0d6963f7d28e17f72", false},            // blank in front
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsMd5Form(c.text), c.isForm) << c.text;
}

}  // namespace
