// Dialog templates: what a template says, and clear refusals of malformed ones.
#include "DialogTestSupport.h"

#include <cstring>

namespace {

// The length is passed along, so the end of the text does not depend on a terminator.
bool Parse(const std::string& text, LVDialogTemplate& t, std::string& error) {
    return LVParseDialogTemplate(text.data(), text.size(), t, &error);
}

TEST(DialogTemplate, ControlsKeepTheirOrderTextsItemsAndFlags) {
    LVDialogTemplate t;
    std::string error;
    ASSERT_TRUE(
        Parse("# comment\n"
              "DIALOG 201 92\r\n"
              "CAPTION \"Comparison Result of Time-Stamp Token\"\n"
              "DEFPUSHBUTTON 1 75 70 50 14 \"OK\"\n"
              "EDITTEXT 6037 10 10 180 40 READONLY MULTILINE\n"
              "BITMAP 1048 10 55 20 20 \"#1003\" HIDDEN\n"
              "COMBOBOX 1082 10 10 100 50 DROPDOWN SORT\n"
              "ITEM \"a \\\"quoted\\\" line\"\n"
              "LTEXT -1 1 2 3 4 \"Line\\r\\nnext\"\n",
              t, error))
        << error;
    // The first statement ends in CR LF and the others in LF alone; both line endings must parse.
    EXPECT_EQ(t.cx, 201);
    EXPECT_EQ(t.cy, 92);
    EXPECT_EQ(t.caption, "Comparison Result of Time-Stamp Token");
    EXPECT_NE(t.style & WS_CAPTION, 0u);
    // An ITEM is not a control of its own but joins the combo box before it, so six statements
    // after the caption give five controls.
    ASSERT_EQ(t.controls.size(), 5u);
    EXPECT_EQ(t.controls[0].cls, LVWindowClass::Button);
    // The kind of button is a number within the type bits, not a separate flag, so those bits are
    // masked out and compared as a whole.
    EXPECT_EQ(t.controls[0].style & BS_TYPEMASK, BS_DEFPUSHBUTTON);
    EXPECT_EQ(t.controls[1].style & (ES_READONLY | ES_MULTILINE), ES_READONLY | ES_MULTILINE);
    EXPECT_EQ(t.controls[2].style & WS_VISIBLE, 0u);
    EXPECT_EQ(t.controls[2].text, "#1003");
    // The low two bits hold the kind of combo box. CBS_DROPDOWN is 2 and CBS_DROPDOWNLIST is 3, so
    // testing a single bit would confuse them.
    EXPECT_EQ(t.controls[3].style & 0x3u, CBS_DROPDOWN);
    ASSERT_EQ(t.controls[3].items.size(), 1u);
    // The C++ literal is unescaped first, leaving \" in the template, which the parser then turns
    // into a plain quote.
    EXPECT_EQ(t.controls[3].items[0], "a \"quoted\" line");
    EXPECT_EQ(t.controls[4].id, -1);
    EXPECT_EQ(t.controls[4].text, "Line\r\nnext");
}

TEST(DialogTemplate, ChildPagesHaveNoTitleBar) {
    LVDialogTemplate t;
    std::string error;
    ASSERT_TRUE(Parse("DIALOG 296 158\nSTYLE CHILD\n", t, error)) << error;
    EXPECT_FALSE(t.hasCaption);
    // WS_CAPTION consists of two bits, the border and the dialog frame; a zero result means that
    // neither is set.
    EXPECT_EQ(t.style & WS_CAPTION, 0u);
    EXPECT_NE(t.style & WS_CHILD, 0u);
}

TEST(DialogTemplate, MalformedTemplatesAreRefusedWithTheirLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "line 0: the template must start with DIALOG"},
        {"CAPTION \"x\"\n", "line 1: the template must start with DIALOG"},
        {"DIALOG 10\n", "line 1: DIALOG needs a width and a height"},
        {"DIALOG 10 10\nWIDGET 1 0 0 1 1\n", "line 2: unknown statement WIDGET"},
        {"DIALOG 10 10\nPUSHBUTTON 1 0 0 1\n", "line 2: PUSHBUTTON needs an id, a position and a size"},
        {"DIALOG 10 10\nPUSHBUTTON 1 0 0 1 1 \"OK\" SHINY\n", "line 2: unknown flag SHINY"},
        {"DIALOG 10 10\nLTEXT 1 0 0 1 1 \"open\n", "line 2: unterminated text"},
        {"DIALOG 10 10\nITEM \"x\"\n", "line 2: ITEM needs a text and a control"},
        {"DIALOG 10 10\nLTEXT 1 0 0 1 1\nITEM \"x\"\n", "line 3: ITEM follows a combo box or list box"},
        {"DIALOG 10 10\nSTYLE FANCY\n", "line 2: unknown style FANCY"},
        {"DIALOG 10 10\nLTEXT 1 0 0 1 1 \"\\q\"\n", "line 2: unknown escape \\q"},
    };
    for (const auto& c : cases) {
        // A new template and error string for each case keep a message from an earlier refusal
        // from passing for this one.
        LVDialogTemplate t;
        std::string error;
        EXPECT_FALSE(Parse(c.text, t, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(DialogTemplate, TemplatesComeFromTheResources) {
    LVDialogTemplate t;
    ASSERT_TRUE(LVLoadDialogTemplate(nullptr, MAKEINTRESOURCE(100), t));
    EXPECT_EQ(t.caption, "Settings");
    // A number with no template behind it makes the load return false instead of throwing.
    EXPECT_FALSE(LVLoadDialogTemplate(nullptr, MAKEINTRESOURCE(4242), t));
}

} // namespace
