#pragma once
// Short names for the interfaces and runtime classes of media_api.idl, the runtime class
// names, and the IID of IAsyncInfo (declared here so that no GUID library is needed): the
// media-session facility and the Wine tier's stand-in for the session manager name them
// the same way.

#include <windows.h>
// After windows.h, which it needs.
#include <media_api.h>

namespace tunedock::platform::win::media_api {

namespace wf = ABI::Windows::Foundation;
namespace ss = ABI::Windows::Storage::Streams;
namespace mc = ABI::Windows::Media::Control;

using IStatics = mc::IGlobalSystemMediaTransportControlsSessionManagerStatics;
using IManager = mc::IGlobalSystemMediaTransportControlsSessionManager;
using ISession = mc::IGlobalSystemMediaTransportControlsSession;
using IInfo = mc::IGlobalSystemMediaTransportControlsSessionPlaybackInfo;
using IControls = mc::IGlobalSystemMediaTransportControlsSessionPlaybackControls;
using ITimeline = mc::IGlobalSystemMediaTransportControlsSessionTimelineProperties;
using IProperties = mc::IGlobalSystemMediaTransportControlsSessionMediaProperties;
using ManagerClass = mc::GlobalSystemMediaTransportControlsSessionManager*;
using PropertiesClass = mc::GlobalSystemMediaTransportControlsSessionMediaProperties*;
using SessionClass = mc::GlobalSystemMediaTransportControlsSession*;

template <class T>
using Op = wf::IAsyncOperation<T>;
template <class T>
using OpHandler = wf::IAsyncOperationCompletedHandler<T>;

inline constexpr wchar_t kManagerClass[] =
    L"Windows.Media.Control.GlobalSystemMediaTransportControlsSessionManager";
inline constexpr wchar_t kDataReaderClass[] = L"Windows.Storage.Streams.DataReader";

inline constexpr IID kIidAsyncInfo = {
    0x00000036, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

}  // namespace tunedock::platform::win::media_api
