/*
 * Follows a fixed chain of dictionary keys from a widget to its seal layer stream. BuildPath makes
 * the complete chain in a fake document, and the tests either walk it whole or break one step at a
 * time. A failed walk is visible only in the output object, which then keeps the value the caller
 * gave it.
 */
#include "FakeHostDocument.h"
#include "SealLayerAccess.h"
#include "TimeStampSignatureFormat.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Builds the widget's appearance path and answers its objects in path order (widget first).
std::vector<host::CosObj> BuildPath(FakeHostDocument& doc) {
    std::vector<host::CosObj> objs{doc.NewDict()};
    // objs[i] holds key i and leads to objs[i + 1], so the result has one entry more than the path
    // has keys.
    for (std::size_t i = 0; i < lvsig::kSealLayerPathLength; ++i) {
        host::CosObj next = doc.NewDict();
        doc.Put(objs.back(), lvsig::kSealLayerPath[i], next);
        objs.push_back(next);
    }
    return objs;
}

bool Same(host::CosObj x, host::CosObj y) { return x.a == y.a && x.b == y.b; }

} // namespace

TEST(SealLayer, FollowsTheWholePath) {
    FakeHostDocument doc;
    std::vector<host::CosObj> objs = BuildPath(doc);
    host::CosObj layer{999, 9};
    lvsig::GetSealLayerStream(objs.front(), layer);
    EXPECT_TRUE(Same(layer, objs.back()));
}

TEST(SealLayer, AMissingOrWrongStepLeavesTheOutputAlone) {
    for (std::size_t broken = 0; broken < lvsig::kSealLayerPathLength; ++broken) {
        FakeHostDocument doc;
        std::vector<host::CosObj> objs = BuildPath(doc);
        // Even steps lose their key, odd steps get an integer instead of a dictionary.
        if (broken % 2 == 0) {
            doc.Remove(objs[broken], lvsig::kSealLayerPath[broken]);
        } else {
            doc.Put(objs[broken], lvsig::kSealLayerPath[broken], doc.NewInt()); // a step that is no dictionary
            if (broken + 1 == lvsig::kSealLayerPathLength) continue;            // "n2" itself may be anything
        }
        host::CosObj layer{999, 9};
        lvsig::GetSealLayerStream(objs.front(), layer);
        EXPECT_TRUE(Same(layer, host::CosObj{999, 9})) << "step " << broken;
    }
}
