// The list grammar, splitlist and the list commands through the engine, sortlist against a plain sort and odd comparisons.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/script/ident.h"
#include "engine/script/list.h"
#include "tests/support/scriptrun.h"

// Checks list parsing at two levels: the C++ functions directly, and the script commands built on
// lists through expectresulttexts and runscripttext. This helper copies the result of splitlist
// into strings and frees the array and its texts, so callers own nothing; a limit of -1 means no
// limit. The sorting tests build their scripts with numberlist and read results back with
// parsenumbers, which itself goes through this helper.
static std::vector<std::string> splitall(const char *text, int limit = -1)
{
    dynarray<char *> list;
    splitlist(text, list, limit);
    std::vector<std::string> out(list.begin(), list.end());
    dynarrayfreetexts(list);
    dynarrayfree(list);
    return out;
}

typedef std::vector<std::string> texts;

TEST(ListGrammar, ElementsAndTheirContent)
{
    struct
    {
        const char *list;
        texts elements;
    } cases[] = {
        {"", {}},
        {"  \t\r\n ", {}},
        {"a b\tc\nd", {"a", "b", "c", "d"}},
        {"a \"b c\" d", {"a", "b c", "d"}},
        // a closer that closes nothing ends the list
        {")a b", {}},
        {"a ] b", {"a"}},
        // only the opener's own kind nests; the other kind is plain text
        {"[x (y] z", {"x (y", "z"}},
        {"(p [q) r", {"p [q", "r"}},
        {"[a [b] c] d", {"a [b] c", "d"}},
        // quoted strings and comments inside a group are passed over whole
        {"[a \"]\" b] c", {"a \"]\" b", "c"}},
        {"[a // ]\n b] c", {"a // ]\n b", "c"}},
        // an unclosed group runs to the end
        {"[a b", {"a b"}},
        // a caret keeps the next character in the content, unescaped
        {"\"a^\"b\" c", {"a^\"b", "c"}},
        // a quote also ends at a line end
        {"\"abc\ndef", {"abc", "def"}},
        {"a // comment ]\n b", {"a", "b"}},
        {"a; b ;c", {"a", "b", "c"}},
        {"a(b)c d", {"a(b)c", "d"}},
        {"a\"b\"", {"a", "b"}},
    };
    for(const auto &c : cases)
    {
        // Splitting and counting are checked on the same text, because both must agree on where
        // the list ends, also after a stray closer.
        EXPECT_EQ(splitall(c.list), c.elements) << c.list;
        EXPECT_EQ(listlength(c.list), int(c.elements.size())) << c.list;
    }
}

TEST(ListGrammar, FullTextKeepsQuotesAndBrackets)
{
    const char *text = "w \"q r\" [b [c]] (p) \"open";
    const char *p = text;
    texts full;
    listelement e;
    // Each call moves p past one element and returns false at the end. The full span includes the
    // delimiters, so the unclosed quote gives its opening mark and the text, with no closing mark
    // added.
    while(parselistelement(p, e))
        full.push_back(std::string(e.fullstart, e.fullend));
    EXPECT_EQ(full, (texts{"w", "\"q r\"", "[b [c]]", "(p)", "\"open"}));
}

TEST(ListGrammar, SplitlistStopsAtTheLimit)
{
    EXPECT_EQ(splitall("a b c d", 2), (texts{"a", "b"}));
    EXPECT_EQ(splitall("a b c d", 0), texts{});
    // the limit counts what the array already holds
    dynarray<char *> list;
    // The entry has to be an allocated copy, since dynarrayfreetexts frees every text in the
    // array, not just those splitlist added.
    dynarrayadd(list, dupstring("kept"));
    splitlist("x y z", list, 2);
    // One entry was there before and the limit is 2, so only x fits; y and z are left out.
    ASSERT_EQ(list.count, 2);
    EXPECT_STREQ(list[1], "x");
    dynarrayfreetexts(list);
    dynarrayfree(list);
}

// ---- commands ------------------------------------------------------------------------

TEST(ListCommands, LengthSelectionAndSearch)
{
    // Inside a script string ^" stands for a quote, so the first case passes a [b c] "d e", which
    // has three elements. Each further index of at looks inside what the previous one found: in
    // "[a] [[x y] z]" index 1 gives [x y] z, then 0 gives x y, then 1 gives y. An index below 0
    // counts as 0, and one past the end gives empty text.
    const scripttextcase cases[] = {
        {R"(listlen "a [b c] ^"d e^"")", "3"},
        {R"(listlen "")", "0"},
        {R"(at "a b c" 1)", "b"},
        {R"(at "a b c" 5)", ""},
        {R"(at "a b c" -1)", "a"},
        // the index defaults to 0
        {R"(at "a b c")", "a"},
        {R"(at "a [b c d] e" 1 2)", "d"},
        {R"(at "a [b c] e" 1 5)", ""},
        // after a word the next index reads on into the rest of the text
        {R"(at "a b c" 0 2)", "c"},
        {R"(at "x ^"p q^" y" 1 1)", "q"},
        {R"(at "[a] [[x y] z]" 1 0 1)", "y"},
        {R"(indexof "a b c" c)", "2"},
        {R"(indexof "a bb" b)", "-1"},
        {R"(indexof "x ^"y z^"" "y z")", "1"},
        {R"(indexof "" a)", "-1"},
    };
    expectresulttexts(cases);
}

TEST(ListCommands, Sublist)
{
    runscripttext(R"(lcfour = "a ^"b c^" [d] e")");
    // The note is part of the list text, so taking the list from element 1 must start at b and not
    // at the comment.
    setaliastext("lcnote", "a  // note\n  b");
    // The numbers are a start and an optional count; without a count the rest of the list is
    // taken. A negative start becomes 0 without shortening the count, so -1 1 still gives a. A
    // count of 0 or less gives nothing, and one that is too large stops at the end. Elements keep
    // their quotes and brackets.
    const scripttextcase cases[] = {
        {"sublist $lcfour 1 2", R"("b c" [d])"},
        {"sublist $lcfour 2", "[d] e"},
        {"sublist $lcfour 0", R"(a "b c" [d] e)"},
        {"sublist $lcfour -3", R"(a "b c" [d] e)"},
        {"sublist $lcfour 1 0", ""},
        {"sublist $lcfour 1 -4", ""},
        {"sublist $lcfour 9 2", ""},
        {"sublist $lcfour 9", ""},
        {"sublist $lcfour -1 1", "a"},
        {"sublist $lcfour 3 5", "e"},
        {"sublist $lcnote 1", "b"},
    };
    expectresulttexts(cases);
}

TEST(ListCommands, DeleteAndSplice)
{
    // listdel compares contents, so the quoted "b" is removed by a plain b, while elements that
    // stay keep their delimiters. listsplice takes a position and a count to remove: on a b c d,
    // position 1 and count 2 keep a, drop b and c, put x y there and go on with d. A position past
    // the end appends, a negative one means the front, and a negative count removes nothing.
    const scripttextcase cases[] = {
        {R"(listdel "a ^"b^" c [d]" "b d")", "a c"},
        {R"(listdel "a ^"b^" c" a)", R"("b" c)"},
        {R"(listdel "a b" "a b")", ""},
        {R"(listsplice "a b c d" "x y" 1 2)", "a x y d"},
        {R"(listsplice "a b c" x 0 1)", "x b c"},
        {R"(listsplice "a b c" "" 1 1)", "a c"},
        {R"(listsplice "a b c" x 5)", "a b c x"},
        {R"(listsplice "a b" x 1)", "a x b"},
        {R"(listsplice "a b c" x -2 1)", "x b c"},
        {R"(listsplice "a b c" x 1 -1)", "a x b c"},
        {R"(listsplice "[a] ^"b^" c" x 1 1)", R"([a] x c)"},
        {R"(listsplice "a b" "" 0 2)", ""},
    };
    expectresulttexts(cases);
}

TEST(ListCommands, Prettylist)
{
    // Contents are joined without their delimiters. With a joining word, two elements get no
    // comma, but three get one before the word as well.
    const scripttextcase cases[] = {
        {R"(prettylist "a")", "a"},
        {R"(prettylist "a" and)", "a"},
        {R"(prettylist "a b")", "a, b"},
        {R"(prettylist "a b" and)", "a and b"},
        {R"(prettylist "a b c")", "a, b, c"},
        {R"(prettylist "a ^"b c^" [d]" or)", "a, b c, or d"},
        {R"(prettylist "")", ""},
    };
    expectresulttexts(cases);
}

// ---- sortlist ---------------------------------------------------------------------------

TEST(ListCommands, SortlistOrdersByTheBody)
{
    // The same numbers sort differently by body: as integers 9 comes first, as text 10 and 100
    // come before 9. The third case compares contents, yet the result gives each element back with
    // its own quotes or brackets.
    const scripttextcase cases[] = {
        {"sortlist \"10 9 100\" a b [< $a $b]", "9 10 100"},
        {"sortlist \"10 9 100\" a b [<s $a $b]", "10 100 9"},
        {R"(sortlist "^"b c^" a [d]" x y [<s $x $y])", R"(a "b c" [d])"},
        {"sortlist \"\" a b [< $a $b]", ""},
        {"sortlist \"only\" a b [< $a $b]", "only"},
    };
    expectresulttexts(cases);
    // the same alias twice, or a name that is no alias: nothing at all
    EXPECT_EQ(runscripttext("sortlist \"b a\" x x [<s $x $x]").type, VAL_NONE);
    EXPECT_EQ(runscripttext("sortlist \"b a\" numargs x [<s $x $x]").type, VAL_NONE);
}

static std::string numberlist(const std::vector<int> &numbers)
{
    std::string s;
    for(size_t i = 0; i < numbers.size(); i++)
        s += (i ? " " : "") + std::to_string(numbers[i]);
    return s;
}

static std::vector<int> parsenumbers(const std::string &text)
{
    std::vector<int> out;
    // std::stoi throws on an element that does not start with a number, so a mangled list fails
    // the test here.
    for(const std::string &e : splitall(text.c_str()))
        out.push_back(std::stoi(e));
    return out;
}

TEST(ListCommands, SortlistMatchesAPlainSort)
{
    // A fixed seed gives the same lists on every run, so a failure can be repeated.
    std::mt19937 rng(12345);
    for(int size : {2, 11, 12, 13, 40, 500})
        for(int spread : {3, 1000000})
        {
            std::vector<int> numbers(static_cast<size_t>(size));
            for(int &n : numbers)
                n = int(rng() % unsigned(spread)) - spread / 2;
            std::string script = "sortlist \"" + numberlist(numbers) + "\" a b [< $a $b]";
            std::vector<int> expected = numbers;
            // Equal numbers have equal text, so it does not matter in which order either sort
            // leaves them.
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(runscripttext(script.c_str()).text, numberlist(expected)) << size << " " << spread;
            // already sorted and reversed inputs
            std::string reversed = "sortlist \"" + numberlist(std::vector<int>(expected.rbegin(), expected.rend())) + "\" a b [< $a $b]";
            EXPECT_EQ(runscripttext(reversed.c_str()).text, numberlist(expected));
        }
}

TEST(ListCommands, SortlistSurvivesBodiesThatAnswerAnything)
{
    // a comparison that is no order loses and duplicates nothing
    std::vector<int> numbers;
    // The values 0 to 36 appear eight or nine times each, so the comparison below covers repeated
    // elements too.
    for(int i = 0; i < 300; i++)
        numbers.push_back(i % 37);
    std::string list = numberlist(numbers);
    // These break the rules of an order in different ways: [1] puts each element before the other,
    // [<= $a $b] does so for equal ones, [rnd 2] may change its answer for the same pair, and []
    // gives no answer.
    for(const char *body : {"[1]", "[0]", "[rnd 2]", "[<= $a $b]", "[]"})
    {
        std::string script = "sortlist \"" + list + "\" a b " + body;
        std::vector<int> got = parsenumbers(runscripttext(script.c_str()).text);
        // Both sides are sorted first, so only the set of elements and their counts are compared,
        // not the order sortlist chose.
        std::sort(got.begin(), got.end());
        std::vector<int> expected = numbers;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected) << body;
    }
    // nor does a body that changes the variables it is given
    EXPECT_EQ(runscripttext("sortlist \"3 1 2\" a b [a = 0; b = 0; 1]").text.size(), 5u);
}
