#include "MessageRootingWnd.h"

#include "DigSigPlugin.h"

#include <cstdlib>

namespace {
MessageRootingWnd::ResultPresenter gPresenter = nullptr;

template <typename Fn>
Fn View(std::uint32_t slot) {
    return host::TableSlot<Fn>("AcroView", slot);
}
} // namespace

BEGIN_MESSAGE_MAP(MessageRootingWnd, CWnd)
ON_WM_TIMER()
ON_MESSAGE(kDeferredResultMessage, &MessageRootingWnd::OnDeferredResult)
END_MESSAGE_MAP()

void MessageRootingWnd::SetResultPresenter(ResultPresenter presenter) { gPresenter = presenter; }

void MessageRootingWnd::OnTimer(UINT_PTR id) {
    digsigplugin::RunGuarded([&] {
        HWND focus = ::GetFocus();
        KillTimer(id);
        if (id == kFirstRunTimer) digsigplugin::ShowMessage(focus, 5117, MB_OK | MB_ICONINFORMATION);
    });
}

LRESULT MessageRootingWnd::OnDeferredResult(WPARAM wParam, LPARAM) {
    auto* block = reinterpret_cast<DeferredResultBlock*>(wParam);
    digsigplugin::RunGuarded([&] {
        const auto value = View<std::int32_t (*)(std::int32_t, void*, void*, void*)>(444)(
            2, nullptr, nullptr, digsigplugin::ExtensionOwner());
        if (View<bool (*)()>(37)()) return; // the host shows a modal window: dropped
        View<void (*)(std::int32_t)>(36)(value);
        struct Leave {
            ~Leave() { View<void (*)()>(38)(); }
        } leave;
        if (gPresenter != nullptr && block != nullptr) gPresenter(block);
    });
    std::free(block);
    return 0;
}
