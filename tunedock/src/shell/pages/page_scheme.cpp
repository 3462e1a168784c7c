/*
 * Serves the program's embedded page to the web views through its own URL scheme. Each request
 * must come from the program's own origin; its path is looked up among the embedded assets and the
 * asset is decompressed. The bytes are answered with status 200, the asset's MIME type and a CORS
 * header naming that origin. Any refusal is logged and finished as a not-found error.
 */
#include "shell/pages/page_scheme.hpp"

#include <libsoup/soup.h>

#include <string>

#include "shell/gtk/shell_log.hpp"
#include "shell/web/assets.hpp"
#include "shell/web/gate.hpp"
#include "velmora/text.hpp"

namespace tunedock::shell::gtk {

namespace {

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // Logs the refused path with control characters escaped, then finishes the request with the
  // reason as its error text.
  auto fail = [&](const std::string& why) {
    lg()->warn("refused the request for {}: {}",
               velmora::escape_control(web::request_path(uri ? uri : "")), why);
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why.c_str());
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
  };
  // A null URI is refused like one from another origin.
  if (!uri || !web::is_embedded_origin(uri)) return fail("not the program's own origin");
  const char* path = webkit_uri_scheme_request_get_path(request);
  const web::EmbeddedAsset* asset = web::find_asset(web::embedded_assets(), path ? path : "");
  if (!asset) return fail("the program carries no page");
  auto bytes = web::decompress(*asset);
  if (!bytes) return fail(bytes.error());
  // g_bytes_new copies the decompressed data, so `bytes` may go out of scope after this.
  GBytes* data = g_bytes_new(bytes->data(), bytes->size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(bytes->size()));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response,
                                              std::string(web::mime_type(asset->key)).c_str());
  // The page loads its script and style sheet in CORS mode.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                              std::string(web::kOrigin).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Only this function's own references are released here, once the request is finished.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(data);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context) {
  const std::string scheme(web::kScheme);
  // Secure makes the page a secure context; CORS-enabled lets the page's CORS-mode loads from this
  // scheme succeed.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_asset, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace tunedock::shell::gtk
