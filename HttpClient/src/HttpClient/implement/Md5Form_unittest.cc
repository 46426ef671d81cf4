#include "HttpClient/implement/Md5Form.h"

#include <gtest/gtest.h>

#include <string>

#include "HttpClient/implement/Md5.h"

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

}  // namespace
