// The system code page of the POSIX build is the thread's LC_CTYPE locale, set here with
// newlocale/uselocale.

#include <gtest/gtest.h>
#include <locale.h>

#include <string>

#include "HttpClient/implement/platform/TextConvert.h"

namespace {

// Sets the calling thread's LC_CTYPE locale for the scope; the process locale is untouched.
class ScopedThreadCtype {
 public:
  explicit ScopedThreadCtype(const char* name)
      : locale_(newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0))),
        previous_(locale_ ? uselocale(locale_) : static_cast<locale_t>(0)) {}
  ~ScopedThreadCtype() {
    if (locale_) {
      uselocale(previous_);
      freelocale(locale_);
    }
  }
  bool ok() const { return locale_ != static_cast<locale_t>(0); }

 private:
  locale_t locale_;
  locale_t previous_;
};

// In the "C" locale the system code page is ASCII: iconv converts ASCII and refuses the rest.
TEST(AnsiConversionTest, CLocaleIsAscii) {
  ScopedThreadCtype ctype("C");
  ASSERT_TRUE(ctype.ok());

  std::u16string wide = u"previous";
  ASSERT_TRUE(AnsiToWide(std::string("C:\\dir/file.txt\0tail", 20), wide));
  EXPECT_EQ(wide, u"C:\\dir/file.txt");
  std::string utf8 = "previous";
  ASSERT_TRUE(AnsiToUtf8("file.txt", utf8));
  EXPECT_EQ(utf8, "file.txt");
  ASSERT_TRUE(AnsiToUtf8("", utf8));
  EXPECT_EQ(utf8, "");

  wide = u"previous";
  EXPECT_FALSE(AnsiToWide("caf\xe9", wide));
  EXPECT_EQ(wide, u"previous");
  utf8 = "previous";
  EXPECT_FALSE(AnsiToUtf8("caf\xc3\xa9", utf8));
  EXPECT_EQ(utf8, "previous");
}

TEST(AnsiConversionTest, Utf8Locale) {
  ScopedThreadCtype ctype("C.UTF-8");
  ASSERT_TRUE(ctype.ok());

  std::u16string wide;
  ASSERT_TRUE(AnsiToWide("caf\xc3\xa9 \xf0\x9d\x84\x9e", wide));
  EXPECT_EQ(wide, u"caf\u00e9 \U0001d11e");
  std::string utf8;
  ASSERT_TRUE(AnsiToUtf8("caf\xc3\xa9", utf8));
  EXPECT_EQ(utf8, "caf\xc3\xa9");

  utf8 = "previous";
  EXPECT_FALSE(AnsiToUtf8("caf\xe9", utf8));
  EXPECT_EQ(utf8, "previous");
}

}  // namespace
