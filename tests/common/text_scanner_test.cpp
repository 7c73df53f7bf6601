/*
 * Checks sp::TextScanner, which walks a text both by whitespace-separated tokens and by lines and
 * fields, and the one-line messages built when loading fails. The token calls, the field calls and
 * the single-character calls share one position, so each test depends on the order of its calls.
 * Line numbers start at 1 and must agree whichever way the text is walked.
 */
#include "common/text_scanner.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextScanner, TokensKnowTheirLineWhateverTheLineEnds) {
  sp::TextScanner s("one two\nthree\r\nfour\rfive\n\n  six", "f.txt");
  const std::pair<const char*, int> expected[] = {{"one", 1}, {"two", 1}, {"three", 2}, {"four", 3}, {"five", 4}, {"six", 6}};
  for (const auto& [token, line] : expected) {
    EXPECT_EQ(s.next(), token);
    EXPECT_EQ(s.tokenLine(), line) << token;
  }
  EXPECT_FALSE(s.next());
  EXPECT_TRUE(s.atEnd());
}

TEST(TextScanner, FindStopsAtTheEnd) {
  sp::TextScanner s("a b KEY 1 c", "f.txt");
  EXPECT_TRUE(s.find("KEY"));
  EXPECT_EQ(s.integer(), 1);
  EXPECT_EQ(s.findAny({"x", "c"}), "c");
  // The search only goes forward: KEY was passed earlier, so this runs to the end of the text,
  // which is the state failAtEnd() then reports.
  EXPECT_FALSE(s.find("KEY"));
  const sp::LoadResult r = s.failAtEnd("Thing");
  EXPECT_FALSE(r);
  EXPECT_EQ(r.message(), "f.txt, line 1: file ends before Thing");
}

TEST(TextScanner, NumbersMustBeWholeTokens) {
  struct Case {
    const char* token;
    std::optional<double> value;
  };
  const Case cases[] = {{"3.0", 3.0},  {"-1", -1.0},          {"+2.5", 2.5},         {"1e3", 1000.0},
                        {".5", 0.5},   {"abc", std::nullopt}, {"1.5x", std::nullopt}, {"nan", std::nullopt},
                        {"inf", std::nullopt}, {"-", std::nullopt}, {"1e999", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(sp::TextScanner::parseNumber(c.token), c.value) << c.token;
  EXPECT_EQ(sp::TextScanner::parseInteger("12"), 12);
  EXPECT_FALSE(sp::TextScanner::parseInteger("12.5"));
  EXPECT_FALSE(sp::TextScanner::parseInteger("99999999999"));
}

TEST(TextScanner, LinesAndFieldsForLineFormats) {
  sp::TextScanner s("loadpic\tname\tdata\\a b.jpg\r\nnext line\n", "script");
  EXPECT_EQ(s.field(), "loadpic");
  // field() stops at the tab without taking it, so the caller has to step over each separator.
  // restOfLine() does take its line end, which is why line() is 2 right after it.
  EXPECT_EQ(s.peekChar(), '\t');
  EXPECT_TRUE(s.skipChar());
  EXPECT_EQ(s.field(), "name");
  s.skipChar();
  EXPECT_EQ(s.restOfLine(), "data\\a b.jpg");
  EXPECT_EQ(s.line(), 2);
  EXPECT_EQ(s.field(), "next line");
  EXPECT_TRUE(s.atLineEnd());
  EXPECT_TRUE(s.skipLine());
  EXPECT_TRUE(s.atEnd());
  EXPECT_FALSE(s.skipLine());
  EXPECT_EQ(s.fail("bad").message(), "script, line 2: bad");
}

}  // namespace

namespace {

TEST(TextScanner, PeekDoesNotMove) {
  sp::TextScanner s("a\nb", "f");
  EXPECT_EQ(s.next(), "a");
  EXPECT_EQ(s.peek(), "b");
  EXPECT_EQ(s.line(), 1);
  EXPECT_EQ(s.tokenLine(), 1);
  EXPECT_EQ(s.next(), "b");
  EXPECT_EQ(s.tokenLine(), 2);
  EXPECT_FALSE(s.peek());
}

}  // namespace

// Readers that walk their own bytes take line numbers from lineAt(): it must
// count the line ends as the scanner's own stepping does.
TEST(TextScanner, LineAtAgreesWithTheScannersOwnLines) {
  const std::string text = "a\nb\r\nc\rd\r\r\ne\n\nf";
  sp::TextScanner s(text, "f.txt");
  do {
    EXPECT_EQ(s.lineAt(s.position()), s.line()) << "at byte " << s.position();
  } while (s.skipChar());
  EXPECT_EQ(s.lineAt(text.size()), 8);
}

namespace {

// Failures and warnings share one shape, one line whatever the bytes.
TEST(LoadResult, MessagesNameFileAndLineInOneShape) {
  const struct {
    sp::LoadResult result;
    const char* message;
  } cases[] = {
      {sp::LoadResult::failure("a.lws", 4, "bad key"), "a.lws, line 4: bad key"},
      {sp::LoadResult::failure("a.jpg", "not a picture"), "a.jpg: not a picture"},
      {sp::LoadResult::failure("", "no display"), "no display"},
      {sp::LoadResult::failure("a\nb.lws", 2, "bad \"\t\""), "a\\x0Ab.lws, line 2: bad \"\\x09\""},
      {[] {
         sp::LoadResult r = sp::LoadResult::failure("data\\t.lws", 7, "bad key");
         r.where = sp::fileLine("show.txt", 3);
         return r;
       }(),
       "show.txt, line 3: data\\t.lws, line 7: bad key"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result.message(), c.message);
  EXPECT_EQ(sp::fileLineMessage("script", 0, "no scene named 'x'"), "script: no scene named 'x'");
}

}  // namespace
