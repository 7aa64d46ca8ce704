// Identifier registration, the pending list, look-up and alias values.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "tests/support/consolecapture.h"

// Registered from this file's static initialisers: depending on link order
// these run before or after the script engine's own initialiser.
INTVAR(testintvar, 0, 7, 100);
// The three numbers are minimum, default and maximum, and this form also sets IDF_PERSIST, which
// the test of defaults and ranges checks.
FLOATVARP(testfloatvar, 0.5f, 1.5f, 4.0f);
STRINGVAR(teststringvar, "hello");
INTVARX(testreadonly, 0, 25, 0, 0, nullptr);
FLOATVARX(testreadonlyf, 0, 2.0f, 1.0f, 0.5f, nullptr);

// The handler returns nothing, so this variable is how the test sees that the call reached it with
// the right arguments.
static int lastsum = 0;
static void testsum(int32_t *a, int32_t *b)
{
    lastsum = *a + *b;
}
SCRIPTCOMMAND(testsum, "ii");

static void nothing(int32_t *) {}

TEST(Identifiers, ArgumentsDummyAndRegistrationOrder)
{
    EXPECT_TRUE(identtableready);
    // Names count from 1 and positions from 0: arg1 sits at index 0 and arg25 at 24, which puts
    // the dummy at 25. Code that turns an argument's index into a bit or a slot relies on this
    // layout.
    for(int i = 1; i <= 25; i++)
    {
        char name[8];
        snprintf(name, sizeof(name), "arg%d", i);
        identifier *id = findident(name);
        ASSERT_NE(id, nullptr) << name;
        EXPECT_EQ(id->index, i - 1);
        EXPECT_EQ(id->kind, ID_ALIAS);
        EXPECT_EQ(id->flags, IDF_ARGUMENT);
    }
    identifier *dummy = findident("//dummy");
    ASSERT_NE(dummy, nullptr);
    EXPECT_EQ(dummy, dummyident);
    EXPECT_EQ(dummy->index, 25);
    EXPECT_EQ(dummy->flags, IDF_UNKNOWN);

    // registrations queued before set-up come after the dummy, in order
    identifier *numargsid = findident("numargs");
    ASSERT_NE(numargsid, nullptr);
    // Only "after the dummy" is checked, because the exact position depends on the order in which
    // static initialisers ran.
    EXPECT_GT(numargsid->index, 25);
    EXPECT_TRUE(numargsid->flags & IDF_READONLY);
    // this file's registrations waited in the pending list like the
    // engine's and were inserted in the order they were made
    EXPECT_LT(findident("testintvar")->index, findident("testfloatvar")->index);
    EXPECT_GT(findident("testintvar")->index, 25);
    // Each identifier stores its own position in the table, so anything that inserts or moves
    // entries has to keep the two in step.
    for(int i = 0; i < identindex.count; i++)
        EXPECT_EQ(identindex[i]->index, i) << identindex[i]->name;
    identifier *local = findident("local");
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->kind, ID_KEYWORD);
}

TEST(Identifiers, VariablesHoldTheirDefaultsAndRanges)
{
    EXPECT_EQ(testintvar, 7);
    EXPECT_FLOAT_EQ(testfloatvar, 1.5f);
    EXPECT_STREQ(teststringvar, "hello");
    identifier *iv = findident("testintvar");
    ASSERT_NE(iv, nullptr);
    EXPECT_EQ(iv->kind, ID_INTVAR);
    // The identifier points at the C++ variable itself, not at a copy, so scripts and engine code
    // work on the same storage.
    EXPECT_EQ(iv->intstore, &testintvar);
    EXPECT_EQ(iv->flags & IDF_READONLY, 0);
    identifier *fv = findident("testfloatvar");
    EXPECT_EQ(fv->kind, ID_FLOATVAR);
    EXPECT_TRUE(fv->flags & IDF_PERSIST);
    EXPECT_EQ(findident("teststringvar")->stringstore, &teststringvar);
    EXPECT_TRUE(findident("testreadonly")->flags & IDF_READONLY);
    EXPECT_TRUE(findident("testreadonlyf")->flags & IDF_READONLY);

    EXPECT_EQ(getivarbyname("testintvar"), 7);
    EXPECT_EQ(ivarminbyname("testintvar"), 0);
    EXPECT_EQ(ivarmaxbyname("testintvar"), 100);
    EXPECT_FLOAT_EQ(fvarminbyname("testfloatvar"), 0.5f);
    EXPECT_FLOAT_EQ(fvarmaxbyname("testfloatvar"), 4.0f);
    // other kinds and absent names give 0
    EXPECT_EQ(ivarminbyname("testfloatvar"), 0);
    EXPECT_EQ(fvarminbyname("testintvar"), 0);
    EXPECT_EQ(getivarbyname("nosuchvariable"), 0);
}

TEST(Identifiers, CommandsRecordSignatureAndMask)
{
    identifier *c = findident("testsum");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->kind, ID_COMMAND);
    EXPECT_EQ(c->argmask, 0u);
    int32_t a = 2, b = 3;
    // Arguments travel as an array of untyped pointers, and the caller stored at registration
    // casts each one back to the handler's parameter type.
    void *args[8] = {&a, &b};
    c->caller(c->handler, args);
    EXPECT_EQ(lastsum, 5);
    EXPECT_EQ(findident("alias")->argmask, 1u);

    // The count is not the length of the signature: "si1V" has four characters but gives 2.
    EXPECT_EQ(signatureparams("si1V"), 2);
    EXPECT_EQ(signatureparams("C"), 1);
    EXPECT_EQ(signatureparams("ss"), 2);
}

static void sv(scriptvalue *, int) {}
static void ss(const char *, const char *) {}

TEST(Identifiers, SignatureMasks)
{
    // The mask has one bit per parameter, lowest first. In these cases the s letters set theirs:
    // "si1V" gives 1, "ss" gives 1 + 2 = 3, and "ii" above gives 0.
    registercommand("testsimask", sv, "si1V");
    EXPECT_EQ(findident("testsimask")->argmask, 1u);
    registercommand("testssmask", ss, "ss");
    EXPECT_EQ(findident("testssmask")->argmask, 3u);
}

static std::string slotsseen;
// Writes every argument into one string, so that the two ways of calling a handler can be compared
// by their output.
static void slotmix(int32_t *i, const char *s, float *f, identifier *r, scriptvalue *t)
{
    slotsseen = std::to_string(*i) + "|" + s + "|" + floattext(*f) + "|" + r->name + "|" + std::to_string(t->type);
}
// parameter types that disagree with the letters: only the argument array does
static void slotmismatch(const char *, const char *) {}
static void slotraw() {}

TEST(Identifiers, SlotCallersOnlyWhereTheyPassWhatTheSignatureAsks)
{
    registercommand("testslotmix", slotmix, "isfrt");
    identifier *c = findident("testslotmix");
    ASSERT_NE(c->slotcaller, nullptr);
    EXPECT_EQ(c->numparams, 5);
    // The text value made from this array borrows it instead of owning a heap copy, so the values
    // below must not be freed as script values.
    char text[] = "word";
    scriptvalue values[5] = {makeintvalue(4), maketextvalue(text), makefloatvalue(2.5f), makenonevalue(), makeintvalue(9)};
    // The fourth value starts as a none value and is turned into an identifier by hand: payload
    // first, then the type tag.
    values[3].p.id = c;
    values[3].type = VAL_IDENT;
    c->slotcaller(c->handler, values);
    // The second call overwrites slotsseen, so the first result has to be copied out before it.
    std::string slots = slotsseen;
    // Each entry has the form its letter asks for: a pointer to the number for i and f, the text
    // or identifier pointer itself for s and r, and the whole value for t. The address of a value
    // serves as the address of its number because the payload lies at its start.
    void *argv[MAXCOMMANDARGS] = {&values[0], text, &values[2], c, &values[4]};
    c->caller(c->handler, argv);
    EXPECT_EQ(slots, slotsseen);
    // The final 1 is the type tag of the fifth value, an int. Its content, 9, is not recorded.
    EXPECT_EQ(slots, "4|word|2.5|testslotmix|1");

    // The letter i hands over a pointer to an int, but the handler's first parameter is a text. No
    // slot caller is chosen then, and the command is left with the argument-array caller.
    registercommand("testslotmismatch", slotmismatch, "is");
    EXPECT_EQ(findident("testslotmismatch")->slotcaller, nullptr);
    registercommand("testslotjoined", sv, "si1V");
    EXPECT_EQ(findident("testslotjoined")->slotcaller, nullptr);
    registercommandraw("testslotraw", slotraw, &callcommand<>, 0, "");
    EXPECT_EQ(findident("testslotraw")->slotcaller, nullptr);
    EXPECT_NE(findident("testsum")->slotcaller, nullptr);

    // only numbers and identifiers, which own nothing, are plain
    EXPECT_TRUE(findident("testsum")->plainargs);
    EXPECT_FALSE(c->plainargs);
    EXPECT_FALSE(findident("testslotraw")->plainargs);
}

static void nine(int32_t *, int32_t *, int32_t *, int32_t *, int32_t *, int32_t *, int32_t *, int32_t *, int32_t *) {}

TEST(IdentifiersDeathTest, MalformedSignaturesAreFatal)
{
    // fatal errors are logged on standard output; send it where the death test looks
    EXPECT_EXIT(
        {
            dup2(2, 1);
            registercommand("badnine", nine, "iiiiiiiii");
        },
        testing::ExitedWithCode(1), "builtin badnine declared with too many args: 9");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            registercommand("badletter", nothing, "q");
        },
        testing::ExitedWithCode(1), "builtin badletter declared with illegal type: q");
}

TEST(Aliases, DefinePushPop)
{
    definealias("testalias", maketextvalue(dupstring("first")));
    identifier *a = findident("testalias");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(aliastext("testalias"), "first");

    // The node is supplied by the caller and linked into the alias's stack of saved values, so it
    // must stay alive until the matching pop.
    valuestacknode node;
    pushaliasvalue(a, makeintvalue(42), node);
    EXPECT_STREQ(aliastext("testalias"), "42");
    popaliasvalue(a);
    EXPECT_STREQ(aliastext("testalias"), "first");
    popaliasvalue(a); // an empty stack changes nothing
    EXPECT_STREQ(aliastext("testalias"), "first");

    setaliastext("testalias", "second");
    EXPECT_STREQ(aliastext("testalias"), "second");
    EXPECT_STREQ(aliastext("nosuchalias"), "");
    // A name that exists but is no alias gives an empty text just as an absent name does, not a
    // null pointer and not the variable's value.
    EXPECT_STREQ(aliastext("testintvar"), "");
}

TEST(Aliases, AliasFlagsComeFromTheFlagWord)
{
    identflagword = IDF_PERSIST;
    setaliastext("testpersistent", "x");
    // The flag word is global and is read when an alias is assigned, so it must go back to 0 or
    // later aliases would become persistent too. The second assignment shows that flags are
    // replaced, not added to.
    identflagword = 0;
    EXPECT_EQ(findident("testpersistent")->flags, IDF_PERSIST);
    setaliastext("testpersistent", "y");
    EXPECT_EQ(findident("testpersistent")->flags, 0);
}

TEST(Aliases, NumberNamesAndBuiltinsAreRefused)
{
    // A name counts as a number if a digit comes first or follows a leading sign, dot or both. So
    // "-.5" is refused, while "-a" and ".x" pass because a letter follows.
    struct
    {
        const char *name;
        bool accepted;
    } cases[] = {{"5x", false}, {"-.5", false}, {"+3", false}, {".7", false}, {"-a", true}, {".x", true}, {"a5", true}};
    for(auto &c : cases)
    {
        definealias(c.name, maketextvalue(dupstring("v")));
        EXPECT_EQ(findident(c.name) != nullptr, c.accepted) << c.name;
        if(!c.accepted)
        {
            EXPECT_EQ(lastconsoleline(), std::string("cannot alias number ") + c.name);
        }
    }

    definealias("testsum", maketextvalue(dupstring("v")));
    EXPECT_EQ(lastconsoleline(), "cannot redefine builtin testsum with an alias");
    EXPECT_EQ(findident("testsum")->kind, ID_COMMAND);

    // A bad name gives the dummy identifier, not null, so the caller still has something valid to
    // point at.
    EXPECT_EQ(obtainident("12", 0), dummyident);
    EXPECT_EQ(lastconsoleline(), "number 12 is not a valid identifier name");
}

TEST(Aliases, ArgumentsBindOnlyInsideTheirFrame)
{
    valuestacknode nodes[MAXARGS];
    // The 3 is the mask of bound arguments, with bits 0 and 1 standing for arg1 and arg2. arg3
    // belongs to bit 2, value 4, so it starts out unbound in this frame.
    callframe frame = {findident("testalias"), currentframe, 3, nodes};
    callframe *saved = currentframe;
    currentframe = &frame;

    EXPECT_EQ(findvisibleident("arg3"), nullptr);
    EXPECT_NE(findident("arg3"), nullptr);
    EXPECT_NE(findvisibleident("arg2"), nullptr);
    EXPECT_STREQ(aliastext("arg3"), "");

    // Preparing an assignment marks arg3 as used, taking the mask from 3 to 7. The value bound
    // next then lasts only as long as the frame.
    identifier *arg3 = identforassign("arg3", 0);
    EXPECT_TRUE(frame.usedargs & 4);
    bindargalias(arg3, maketextvalue(dupstring("local")));
    EXPECT_STREQ(aliastext("arg3"), "local");

    // leaving the frame pops what was pushed
    currentframe = saved;
    // The frame was built by hand, so its cleanup is by hand too. The pop must come before nodes
    // goes out of scope, because the alias's saved value is linked through it.
    popaliasvalue(arg3);
    EXPECT_EQ(arg3->valuetype, VAL_NONE);
    EXPECT_EQ(arg3->stack, nullptr);

    // at top level every argument counts as bound
    EXPECT_NE(findvisibleident("arg25"), nullptr);
}

TEST(Aliases, ValueToIdent)
{
    // The value is converted in place: its text is looked up, an identifier marked unknown is made
    // if there is none, and the value then holds that identifier. An int cannot name anything and
    // gives the dummy.
    scriptvalue v = maketextvalue(dupstring("testvaluetoident"));
    identifier *id = valuetoident(v);
    EXPECT_EQ(v.type, VAL_IDENT);
    EXPECT_EQ(v.p.id, id);
    EXPECT_STREQ(id->name, "testvaluetoident");
    EXPECT_TRUE(id->flags & IDF_UNKNOWN);
    scriptvalue i = makeintvalue(3);
    EXPECT_EQ(valuetoident(i), dummyident);
}
