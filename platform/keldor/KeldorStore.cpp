// Certificate stores: two singly linked lists of private copies, read directly by callers.
#include "KeldorInternal.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

using namespace keldor;

bool IsStore(const KELDORCertStore* store) { return store != nullptr && store->tag == KELDOR_CERT_STORE_TAG; }

// The link is read before the node is freed, because node->next is gone afterwards. A null head is
// an empty list and frees nothing.
void FreeList(KELDORCertNode* node) {
    while (node != nullptr) {
        KELDORCertNode* next = node->next;
        std::free(node->data);
        std::free(node);
        node = next;
    }
}

// The node is linked in as the last step, so running out of memory leaves the list as it was. Add
// has already refused length 0, for which malloc may answer null and look like a memory shortage.
int Append(KELDORCertNode** head, const std::uint8_t* data, std::uint32_t length, int format) {
    auto* node = static_cast<KELDORCertNode*>(std::calloc(1, sizeof(KELDORCertNode)));
    if (node == nullptr) return KELDOR_ERR_NO_MEMORY;
    node->data = static_cast<std::uint8_t*>(std::malloc(length));
    if (node->data == nullptr) {
        std::free(node);
        return KELDOR_ERR_NO_MEMORY;
    }
    std::memcpy(node->data, data, length);
    node->length = length;
    node->format = static_cast<std::uint32_t>(format);
    // Walks the links, not the nodes: for an empty list tail is head itself, so the first node
    // needs no case of its own.
    KELDORCertNode** tail = head;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = node;
    return KELDOR_OK;
}

template <typename Parse>
int Add(KELDORCertStore* store, const CertificateBlob* blob, KELDORCertNode** list, Parse parse) {
    if (!IsStore(store) || blob == nullptr || blob->data == nullptr || blob->length == 0)
        return KELDOR_ERR_BAD_ARGUMENT;
    const int format = ResolveFormat(blob->data, blob->length, blob->format);
    if (format == 0) return KELDOR_ERR_CERT_FORMAT;
    // The parsed object is dropped at once; it only proves that the bytes are readable. The list
    // keeps the raw bytes with the resolved format, and verification parses them again.
    if (!parse(blob->data, blob->length, format)) return KELDOR_ERR_BAD_ARGUMENT;
    return Append(list, blob->data, blob->length, format);
}

} // namespace

extern "C" KELDOR_API KELDORCertStore* KELDORCreateCertStore(void) {
    auto* store = static_cast<KELDORCertStore*>(std::calloc(1, sizeof(KELDORCertStore)));
    if (store != nullptr) store->tag = KELDOR_CERT_STORE_TAG;
    return store;
}

extern "C" KELDOR_API int KELDORAddCACert(KELDORCertStore* store, const CertificateBlob* certificate) {
    // The list address is taken before Add checks the store, hence the null test here; Add then
    // refuses a null store before it uses the list.
    return Add(store, certificate, store != nullptr ? &store->caCertificates : nullptr,
               [](const std::uint8_t* d, std::size_t n, int f) { return ParseCertificate(d, n, f) != nullptr; });
}

extern "C" KELDOR_API int KELDORAddCRL(KELDORCertStore* store, const CertificateBlob* crl) {
    return Add(store, crl, store != nullptr ? &store->crls : nullptr,
               [](const std::uint8_t* d, std::size_t n, int f) { return ParseCrl(d, n, f) != nullptr; });
}

extern "C" KELDOR_API int KELDORFreeCertStore(KELDORCertStore* store) {
    if (!IsStore(store)) return KELDOR_ERR_BAD_ARGUMENT;
    store->tag = 0;
    FreeList(store->caCertificates);
    FreeList(store->crls);
    std::free(store);
    return KELDOR_OK;
}
