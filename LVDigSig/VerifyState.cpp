/*
 * Keeps one number per open document in a function-local map; looking up an unknown document
 * answers 1 and adds no entry.
 */
#include "VerifyState.h"

#include <map>

namespace {

std::map<host::PDDoc, int>& Statuses() {
    static std::map<host::PDDoc, int> statuses;
    return statuses;
}

} // namespace

int GetDocumentStatus(host::PDDoc doc) {
    const auto found = Statuses().find(doc);
    return found == Statuses().end() ? 1 : found->second;
}
void SetDocumentStatus(host::PDDoc doc, int status) { Statuses()[doc] = status; }
void ForgetDocumentStatus(host::PDDoc doc) { Statuses().erase(doc); }
