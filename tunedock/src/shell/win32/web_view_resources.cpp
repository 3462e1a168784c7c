// The page's files: the program's own scheme answered from the embedded assets through
// the runtime's resource filter, and nothing else.
#include <shlwapi.h>

#include "shell/web/assets.hpp"
#include "shell/web/gate.hpp"
#include "shell/win32/web_view_impl.hpp"
#include "velmora/text.hpp"

namespace tunedock::shell::win32 {

using namespace webview2;

// The handler's token goes into tokens.resource, and only requests the filter lets through reach
// on_resource: those under web::kOrigin, from every kind of resource context. A failed filter is
// only logged, so the window stays up with a page that cannot load its files.
void PageView::Impl::add_resource_handler() {
  view->add_WebResourceRequested(
      handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
              ICoreWebView2WebResourceRequestedEventArgs*>(
          IID_ICoreWebView2WebResourceRequestedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* a) { on_resource(a); })
          .get(),
      &tokens.resource);
  const std::wstring filter = wide(std::string(web::kOrigin) + "/*");
  if (HRESULT hr = view->AddWebResourceRequestedFilter(filter.c_str(),
                                                       COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
      FAILED(hr))
    lg()->error("window {}: the page's files cannot be served ({})", label(), hr_text(hr));
}

void PageView::Impl::on_resource(ICoreWebView2WebResourceRequestedEventArgs* args) {
  Ref<ICoreWebView2WebResourceRequest> request;
  // Without the request, or without the environment that makes responses, no response is put and
  // the event returns as it came.
  if (FAILED(args->get_Request(request.out())) || !request || !env) return;
  CoString uri;
  request->get_Uri(uri.out());
  const std::string where = uri.utf8();
  const auto answer = web::answer_request(web::embedded_assets(), where);
  std::string bytes;
  // A refused request arrives as answer.refusal, and a failed decompression is turned into a
  // refusal here, so both end as the same 404.
  std::string refusal = answer.refusal;
  if (answer.asset) {
    auto plain = web::decompress(*answer.asset);
    if (plain)
      bytes = std::move(*plain);
    else
      refusal = plain.error();
  }
  Ref<ICoreWebView2WebResourceResponse> response;
  if (!refusal.empty()) {
    lg()->warn("refused the request for {}: {}", velmora::escape_control(web::request_path(where)),
               refusal);
    env->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"", response.out());
  } else {
    // SHCreateMemStream copies the buffer into the stream it makes, so the stream does not depend
    // on bytes staying alive.
    auto stream = Ref<IStream>::adopt(SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()),
                                                        static_cast<UINT>(bytes.size())));
    if (!stream) {
      lg()->error("window {}: no memory to serve {}", label(), answer.asset->key);
      return;
    }
    // The page loads its script and style sheet in CORS mode.
    const std::wstring headers =
        wide(fmt::format("Content-Type: {}\r\nAccess-Control-Allow-Origin: {}",
                         web::mime_type(answer.asset->key), web::kOrigin));
    env->CreateWebResourceResponse(stream.get(), 200, L"OK", headers.c_str(), response.out());
  }
  // A response is put only when one was made; a failed CreateWebResourceResponse leaves the
  // request unanswered by this handler.
  if (response) args->put_Response(response.get());
}

}  // namespace tunedock::shell::win32
