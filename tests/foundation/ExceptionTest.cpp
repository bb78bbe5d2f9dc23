/*
 * Checks what the exception classes carry: code, value, text, source file and line, plus the
 * detail fields of the derived classes. Some exceptions are only built and copied, others are
 * thrown by library routines or by the test and caught by const reference.
 */
#include "BinarySerializer.h"
#include "KELDORException.h"
#include "LVException.h"

#include <gtest/gtest.h>

TEST(LVException, EmptyTextsAndFaithfulCopy) {
    // Null texts are accepted and read back as empty strings.
    LVException e(5000, 0, nullptr, nullptr, 0);
    EXPECT_EQ(e.GetCode(), 5000);
    EXPECT_EQ(e.GetText(), "");
    EXPECT_EQ(e.GetSourceFile(), "");
    LVException copy(e);
    EXPECT_EQ(copy.GetCode(), 5000);
    EXPECT_EQ(copy.GetValue(), 0);
    EXPECT_EQ(copy.GetLine(), 0);
}

TEST(LVException, ThrowRoutineRecordsItsOwnLocation) {
    try {
        ThrowLVException(-2);
        // Reached only if nothing was thrown; FAIL then ends the test.
        FAIL();
    } catch (const LVException& e) {
        EXPECT_EQ(e.GetCode(), -2);
        EXPECT_TRUE(e.IsCodeMinusTwo());
        EXPECT_EQ(e.GetValue(), 0);
        // The expected file and line are those of the throwing routine, not of the call in this
        // test.
        EXPECT_EQ(e.GetSourceFile(), "common\\LVException");
        EXPECT_EQ(e.GetLine(), 28);
    }
}

TEST(LVBase, NotImplementedRaises104) {
    BinarySerializer s;
    LVBase& base = s;
    try {
        base.NotImplemented();
        FAIL();
    } catch (const LVException& e) {
        EXPECT_EQ(e.GetCode(), 104);
    }
}

TEST(KELDORException, SubclassesCarryTheirCodes) {
    KELDORPDFException pdf("bad id");
    EXPECT_EQ(pdf.GetCode(), 3400);
    EXPECT_EQ(pdf.GetText(), "bad id");
    EXPECT_TRUE(pdf.m_detailText.empty());
    // The detail fields are not constructor arguments and are set afterwards, so a copy that only
    // repeated construction would lose them.
    pdf.m_detailCode = 7;
    pdf.m_detailText = "x";
    KELDORPDFException copy(pdf);
    EXPECT_EQ(copy.m_detailCode, 7);
    EXPECT_EQ(copy.m_detailText, "x");

    KELDORPDFNoMemoryException nomem;
    EXPECT_EQ(nomem.GetCode(), 1005);
    EXPECT_EQ(nomem.GetText(), "no memory.");

    try {
        // This class takes its code from the thrower, while the two PDF classes above supply their
        // own.
        throw KAVELMORFormatException("missing", 3133);
    } catch (const KELDORException& e) { // caught through the base by reference
        EXPECT_EQ(e.GetCode(), 3133);
    }
}
