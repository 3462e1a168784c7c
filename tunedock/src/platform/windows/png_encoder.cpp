// PNG encoding through the system's imaging component (WIC). Asked for 32-bit RGBA it
// keeps its native blue-green-red-alpha, so the pixels are handed over in that order.

#include "platform/png_encoder.hpp"

#include <windows.h>
// After windows.h, which these need.
#include <wincodec.h>
#include <wrl/client.h>

#include <vector>

#include "platform/windows/win_util.hpp"

namespace tunedock::platform {

using Microsoft::WRL::ComPtr;

// Builds a PNG in memory through WIC: factory, stream, encoder, one frame, pixels, then the
// commits. Any failing step returns nothing. The pixels are read as rows of width * 4 bytes with
// no padding.
std::optional<std::string> encode_png(int width, int height, std::span<const std::uint8_t> rgba) {
  win::ensure_com();
  ComPtr<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IWICImagingFactory,
                              reinterpret_cast<void**>(factory.GetAddressOf()))))
    return std::nullopt;
  ComPtr<IStream> stream;
  // TRUE ties the HGLOBAL's life to the stream, so the bytes are copied out below while `stream`
  // still holds them.
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.GetAddressOf()))) return std::nullopt;
  ComPtr<IWICBitmapEncoder> encoder;
  if (FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.GetAddressOf())) ||
      FAILED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)))
    return std::nullopt;
  ComPtr<IWICBitmapFrameEncode> frame;
  if (FAILED(encoder->CreateNewFrame(frame.GetAddressOf(), nullptr)) ||
      FAILED(frame->Initialize(nullptr)) ||
      FAILED(frame->SetSize(static_cast<UINT>(width), static_cast<UINT>(height))))
    return std::nullopt;
  // SetPixelFormat may replace the format with the nearest one it supports. Anything but BGRA is
  // refused, since the swap below produces exactly that order.
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
  if (FAILED(frame->SetPixelFormat(&format)) || format != GUID_WICPixelFormat32bppBGRA)
    return std::nullopt;
  std::vector<BYTE> bgra(rgba.begin(), rgba.end());
  // Swaps bytes 0 and 2 of each pixel, so R,G,B,A becomes B,G,R,A: 10,20,30,255 turns into
  // 30,20,10,255. A trailing partial pixel is left as it is.
  for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
  // A width of 3 gives a stride of 12 bytes.
  const UINT stride = static_cast<UINT>(width) * 4;
  // The frame is committed before the encoder, which writes the finished file into the stream.
  if (FAILED(frame->WritePixels(static_cast<UINT>(height), stride, static_cast<UINT>(bgra.size()),
                                bgra.data())) ||
      FAILED(frame->Commit()) || FAILED(encoder->Commit()))
    return std::nullopt;
  // Only the stream's size in bytes is the PNG; the HGLOBAL behind it may be larger.
  STATSTG stat{};
  HGLOBAL memory = nullptr;
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) ||
      FAILED(GetHGlobalFromStream(stream.Get(), &memory)))
    return std::nullopt;
  const void* bytes = GlobalLock(memory);
  if (!bytes) return std::nullopt;
  std::string out(static_cast<const char*>(bytes), static_cast<std::size_t>(stat.cbSize.QuadPart));
  GlobalUnlock(memory);
  return out;
}

}  // namespace tunedock::platform
