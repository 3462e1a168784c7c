// The system's media sessions through the Windows Runtime's media transport controls: the
// session manager, each session's playback info, timeline, media properties and controls,
// the six calls on a session, and the thumbnail read through a DataReader.
//
// The calls that change a session (play, pause, skip, position, rate) answer through
// their operation's Completed handler, on whatever thread the system completes them; the
// engine decides how long it waits. The readings (the list, a status, a thumbnail) are
// made on the calling thread and wait for their own operations with a time limit of ours,
// so that a media application that never answers leaves a session without properties or
// artwork instead of holding the engine.

#include "platform/media_sessions.hpp"

#include <windows.h>
// After windows.h, which these need.
#include <roapi.h>
#include <winstring.h>
#include <wrl/client.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/windows/win_util.hpp"
#include "platform/windows/winrt/async.hpp"
#include "platform/windows/winrt/media_api_types.hpp"

namespace tunedock::platform {

using Microsoft::WRL::ComPtr;

namespace {

using namespace win::media_api;

// How long a reading waits for the media properties of all sessions of one list, and for
// the whole of one thumbnail. Both stay below the engine's own limit for one call, so that
// what was read in time still reaches it.
constexpr std::chrono::milliseconds kPropertiesLimit{1000};
constexpr std::chrono::milliseconds kThumbnailLimit{1500};

// Reads a string property through `get` as UTF-8 (an unpaired surrogate becomes U+FFFD);
// nullopt when the call fails.
template <class Get>
std::optional<std::string> read_string(Get&& get) {
  win::UniqueHString s;
  if (FAILED(get(s.put()))) return std::nullopt;
  UINT32 length = 0;
  const wchar_t* raw = WindowsGetStringRawBuffer(s.get(), &length);
  return raw ? win::narrow(std::wstring_view(raw, length)) : std::string();
}

// A reference to a class name that lives as long as the program.
class ClassName {
 public:
  explicit ClassName(const wchar_t* name) {
    hr_ = WindowsCreateStringReference(name, static_cast<UINT32>(wcslen(name)), &header_, &name_);
  }
  HRESULT status() const { return hr_; }
  HSTRING get() const { return name_; }

 private:
  HSTRING_HEADER header_{};
  HSTRING name_ = nullptr;
  HRESULT hr_ = S_OK;
};

// The activation factory of a runtime class for interface `iid`; a thread that is in no
// apartment yet is counted into the multithreaded one, and asked once more.
template <class I>
HRESULT activation_factory(const wchar_t* class_name, ComPtr<I>& out) {
  ClassName name(class_name);
  if (FAILED(name.status())) return name.status();
  HRESULT hr = RoGetActivationFactory(name.get(), __uuidof(I),
                                      reinterpret_cast<void**>(out.ReleaseAndGetAddressOf()));
  if (hr == CO_E_NOTINITIALIZED) {
    CO_MTA_USAGE_COOKIE cookie{};
    (void)CoIncrementMTAUsage(&cookie);
    hr = RoGetActivationFactory(name.get(), __uuidof(I),
                                reinterpret_cast<void**>(out.ReleaseAndGetAddressOf()));
  }
  if (SUCCEEDED(hr) && !out) hr = kNullResult;
  return hr;
}

// A session's answer to a call, from its ended operation.
Pending<CallAnswer>::Result answer_of(Op<boolean>* op, AsyncStatus status) {
  using Result = Pending<CallAnswer>::Result;
  HRESULT hr = outcome(op, status);
  boolean done = 0;
  if (SUCCEEDED(hr)) hr = op->GetResults(&done);
  if (FAILED(hr)) return Result(std::in_place_index<1>, win::hresult_error(hr));
  return Result(std::in_place_index<0>, done ? CallAnswer::Accepted : CallAnswer::Refused);
}

// The answer of a call whose operation `op` was started.
Pending<CallAnswer> answer_later(ComPtr<Op<boolean>> op) {
  return pending_answer<CallAnswer>(std::move(op), answer_of);
}

// --- Reading sessions ------------------------------------------------------------------

// A control flag; false when its query fails.
bool flag(IControls* c, HRESULT (STDMETHODCALLTYPE IControls::*get)(boolean*)) {
  boolean v = 0;
  return SUCCEEDED((c->*get)(&v)) && v;
}

// A control flag a session cannot be read without.
HRESULT required_flag(IControls* c, HRESULT (STDMETHODCALLTYPE IControls::*get)(boolean*),
                      bool* out) {
  boolean v = 0;
  const HRESULT hr = (c->*get)(&v);
  *out = SUCCEEDED(hr) && v;
  return hr;
}

MediaProperties read_properties(IProperties* p) {
  MediaProperties m;
  m.title = read_string([&](HSTRING* s) { return p->get_Title(s); }).value_or("");
  m.artist = read_string([&](HSTRING* s) { return p->get_Artist(s); }).value_or("");
  m.album_artist = read_string([&](HSTRING* s) { return p->get_AlbumArtist(s); }).value_or("");
  m.album_title = read_string([&](HSTRING* s) { return p->get_AlbumTitle(s); }).value_or("");
  return m;
}

// One session up to its media properties, whose operation is started but not waited for.
struct Reading {
  SessionInfo info;
  ComPtr<Op<PropertiesClass>> properties;
};

// Reads what a session cannot be listed without, and what it may lack.
HRESULT read_session(ISession* s, Reading& r) {
  auto id = read_string([&](HSTRING* v) { return s->get_SourceAppUserModelId(v); });
  if (!id) return E_FAIL;
  r.info.app_id = std::move(*id);

  ComPtr<IInfo> info;
  HRESULT hr = s->GetPlaybackInfo(info.GetAddressOf());
  if (FAILED(hr)) return hr;
  if (!info) return kNullResult;
  ComPtr<IControls> controls;
  hr = info->get_Controls(controls.GetAddressOf());
  if (FAILED(hr)) return hr;
  if (!controls) return kNullResult;
  INT32 status = 0;
  hr = info->get_PlaybackStatus(&status);
  if (FAILED(hr)) return hr;
  r.info.status = static_cast<PlaybackStatus>(status);
  ComPtr<wf::IReference<DOUBLE>> rate;
  if (SUCCEEDED(info->get_PlaybackRate(rate.GetAddressOf())) && rate) {
    DOUBLE v = 0;
    if (SUCCEEDED(rate->get_Value(&v))) r.info.rate = v;
  }

  ComPtr<ITimeline> timeline;
  hr = s->GetTimelineProperties(timeline.GetAddressOf());
  if (FAILED(hr)) return hr;
  if (!timeline) return kNullResult;
  INT64 end = 0;
  hr = timeline->get_EndTime(&end);
  if (FAILED(hr)) return hr;
  r.info.end_time = end;
  INT64 position = 0;
  if (SUCCEEDED(timeline->get_Position(&position))) r.info.position = position;
  INT64 updated = 0;
  if (SUCCEEDED(timeline->get_LastUpdatedTime(&updated))) r.info.last_updated = updated;

  auto& c = r.info.controls;
  IControls* q = controls.Get();
  hr = required_flag(q, &IControls::get_IsPlaybackPositionEnabled, &c.playback_position);
  if (FAILED(hr)) return hr;
  hr = required_flag(q, &IControls::get_IsNextEnabled, &c.next);
  if (FAILED(hr)) return hr;
  // Previous decides whether it can skip only when Next cannot.
  if (c.next) {
    c.previous = flag(q, &IControls::get_IsPreviousEnabled);
  } else {
    hr = required_flag(q, &IControls::get_IsPreviousEnabled, &c.previous);
    if (FAILED(hr)) return hr;
  }
  c.play = flag(q, &IControls::get_IsPlayEnabled);
  c.pause = flag(q, &IControls::get_IsPauseEnabled);
  c.play_pause_toggle = flag(q, &IControls::get_IsPlayPauseToggleEnabled);
  c.playback_rate = flag(q, &IControls::get_IsPlaybackRateEnabled);

  if (FAILED(s->TryGetMediaPropertiesAsync(r.properties.GetAddressOf()))) r.properties.Reset();
  return S_OK;
}

std::uint64_t file_time_now() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  return (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

class WinMediaSessions final : public MediaSessions {
 public:
  explicit WinMediaSessions(ComPtr<IManager> manager) : manager_(std::move(manager)) {}

  Pending<SessionList> list() override {
    SessionList out;
    out.now_file_time = file_time_now();
    ComPtr<ISession> current;
    if (SUCCEEDED(manager_->GetCurrentSession(current.GetAddressOf())) && current)
      out.current_app_id =
          read_string([&](HSTRING* v) { return current->get_SourceAppUserModelId(v); });

    // Every session's properties are asked for before any is waited for, so that they
    // share one time limit.
    std::vector<std::variant<Reading, velmora::PlatformError>> readings;
    for (const auto& s : sessions()) {
      Reading r;
      const HRESULT hr = s ? read_session(s.Get(), r) : kNullResult;
      if (FAILED(hr)) {
        readings.emplace_back(std::in_place_index<1>, win::hresult_error(hr));
      } else {
        readings.emplace_back(std::in_place_index<0>, std::move(r));
      }
    }
    const auto deadline = Clock::now() + kPropertiesLimit;
    for (auto& reading : readings) {
      if (reading.index() == 1) {
        out.sessions.emplace_back(std::in_place_index<1>, std::get<1>(std::move(reading)));
        continue;
      }
      auto& r = std::get<0>(reading);
      if (r.properties) {
        ComPtr<IProperties> props;
        if (SUCCEEDED(await_result(r.properties.Get(), deadline, props.GetAddressOf())))
          r.info.properties = read_properties(props.Get());
      }
      out.sessions.emplace_back(std::in_place_index<0>, std::move(r.info));
    }
    return Pending<SessionList>::ready(std::move(out));
  }

  Pending<StatusAnswer> status(const std::string& app_id) override {
    StatusAnswer a;
    auto s = find(app_id);
    if (!s) return Pending<StatusAnswer>::ready(a);
    a.found = true;
    ComPtr<IInfo> info;
    INT32 status = 0;
    if (SUCCEEDED(s->GetPlaybackInfo(info.GetAddressOf())) && info &&
        SUCCEEDED(info->get_PlaybackStatus(&status)))
      a.status = static_cast<PlaybackStatus>(status);
    return Pending<StatusAnswer>::ready(a);
  }

  Pending<CallAnswer> play(const std::string& app_id) override {
    return call(app_id, [](ISession* s, Op<boolean>** op) { return s->TryPlayAsync(op); });
  }
  Pending<CallAnswer> pause(const std::string& app_id) override {
    return call(app_id, [](ISession* s, Op<boolean>** op) { return s->TryPauseAsync(op); });
  }
  Pending<CallAnswer> skip_next(const std::string& app_id) override {
    return call(app_id, [](ISession* s, Op<boolean>** op) { return s->TrySkipNextAsync(op); });
  }
  Pending<CallAnswer> skip_previous(const std::string& app_id) override {
    return call(app_id, [](ISession* s, Op<boolean>** op) { return s->TrySkipPreviousAsync(op); });
  }
  Pending<CallAnswer> change_position(const std::string& app_id, std::int64_t position) override {
    return call(app_id, [position](ISession* s, Op<boolean>** op) {
      return s->TryChangePlaybackPositionAsync(position, op);
    });
  }
  Pending<CallAnswer> change_rate(const std::string& app_id, double rate) override {
    return call(app_id, [rate](ISession* s, Op<boolean>** op) {
      return s->TryChangePlaybackRateAsync(rate, op);
    });
  }

  Pending<std::optional<Thumbnail>> thumbnail(const std::string& app_id,
                                              std::uint64_t max_bytes) override {
    using Answer = Pending<std::optional<Thumbnail>>;
    auto s = find(app_id);
    if (!s) return Answer::ready(std::nullopt);
    const auto deadline = Clock::now() + kThumbnailLimit;
    std::optional<Thumbnail> out;
    const HRESULT hr = read_thumbnail(s.Get(), max_bytes, deadline, out);
    if (FAILED(hr)) return Answer::failed(win::hresult_error(hr));
    return Answer::ready(std::move(out));
  }

 private:
  // The sessions of this moment, in the system's order; none when they cannot be had.
  std::vector<ComPtr<ISession>> sessions() {
    std::vector<ComPtr<ISession>> out;
    ComPtr<wf::IVectorView<SessionClass>> list;
    if (FAILED(manager_->GetSessions(list.GetAddressOf())) || !list) return out;
    UINT32 size = 0;
    if (FAILED(list->get_Size(&size))) return out;
    for (UINT32 i = 0; i < size; ++i) {
      ComPtr<ISession> s;
      // A slot that cannot be read is a session without an id: passed over by `find`,
      // unreadable in a list.
      if (FAILED(list->GetAt(i, s.GetAddressOf()))) s.Reset();
      out.push_back(std::move(s));
    }
    return out;
  }

  // The first session whose id is `app_id`, exactly; null when there is none.
  ComPtr<ISession> find(const std::string& app_id) {
    for (auto& s : sessions()) {
      if (!s) continue;
      auto id = read_string([&](HSTRING* v) { return s->get_SourceAppUserModelId(v); });
      if (id && *id == app_id) return std::move(s);
    }
    return nullptr;
  }

  template <class Start>
  Pending<CallAnswer> call(const std::string& app_id, Start&& start) {
    auto s = find(app_id);
    if (!s) return Pending<CallAnswer>::ready(CallAnswer::NoSession);
    ComPtr<Op<boolean>> op;
    const HRESULT hr = start(s.Get(), op.GetAddressOf());
    if (FAILED(hr)) return Pending<CallAnswer>::failed(win::hresult_error(hr));
    return answer_later(std::move(op));
  }

  HRESULT read_thumbnail(ISession* s, std::uint64_t max_bytes, Clock::time_point deadline,
                         std::optional<Thumbnail>& out) {
    ComPtr<Op<PropertiesClass>> props_op;
    HRESULT hr = s->TryGetMediaPropertiesAsync(props_op.GetAddressOf());
    if (FAILED(hr)) return hr;
    ComPtr<IProperties> props;
    hr = await_result(props_op.Get(), deadline, props.GetAddressOf());
    if (FAILED(hr)) return hr;
    ComPtr<ss::IRandomAccessStreamReference> ref;
    hr = props->get_Thumbnail(ref.GetAddressOf());
    if (FAILED(hr)) return hr;
    if (!ref) return S_OK;  // no thumbnail

    ComPtr<Op<ss::IRandomAccessStreamWithContentType*>> open_op;
    hr = ref->OpenReadAsync(open_op.GetAddressOf());
    if (FAILED(hr)) return hr;
    ComPtr<ss::IRandomAccessStreamWithContentType> stream;
    hr = await_result(open_op.Get(), deadline, stream.GetAddressOf());
    if (FAILED(hr)) return hr;
    ComPtr<ss::IRandomAccessStream> random;
    hr = stream.As(&random);
    if (FAILED(hr)) return hr;
    Thumbnail t;
    UINT64 size = 0;
    hr = random->get_Size(&size);
    if (FAILED(hr)) return hr;
    t.size = size;
    ComPtr<ss::IContentTypeProvider> typed;
    if (SUCCEEDED(stream.As(&typed)))
      t.content_type = read_string([&](HSTRING* v) { return typed->get_ContentType(v); });
    if (size >= 1 && size <= max_bytes && size <= UINT32_MAX) {
      hr = read_bytes(stream.Get(), static_cast<UINT32>(size), deadline, t.bytes);
      if (FAILED(hr)) {
        close(stream.Get());
        return hr;
      }
    }
    close(stream.Get());
    out = std::move(t);
    return S_OK;
  }

  HRESULT read_bytes(ss::IRandomAccessStreamWithContentType* stream, UINT32 size,
                     Clock::time_point deadline, std::string& bytes) {
    ComPtr<ss::IInputStream> input;
    HRESULT hr = stream->QueryInterface(__uuidof(ss::IInputStream),
                                        reinterpret_cast<void**>(input.GetAddressOf()));
    if (FAILED(hr)) return hr;
    if (!readers_) {
      hr = activation_factory(kDataReaderClass, readers_);
      if (FAILED(hr)) return hr;
    }
    ComPtr<ss::IDataReader> reader;
    hr = readers_->CreateDataReader(input.Get(), reader.GetAddressOf());
    if (FAILED(hr)) return hr;
    if (!reader) return kNullResult;
    ComPtr<Op<UINT32>> load;
    hr = reader->LoadAsync(size, load.GetAddressOf());
    if (FAILED(hr)) return hr;
    UINT32 loaded = 0;
    hr = await_result(load.Get(), deadline, &loaded);
    if (FAILED(hr)) return hr;
    std::string buf(std::min(loaded, size), '\0');
    if (!buf.empty()) {
      hr = reader->ReadBytes(static_cast<UINT32>(buf.size()), reinterpret_cast<BYTE*>(buf.data()));
      if (FAILED(hr)) return hr;
    }
    bytes = std::move(buf);
    return S_OK;
  }

  // Closes the stream now rather than when the system lets go of it.
  static void close(ss::IRandomAccessStreamWithContentType* stream) {
    ComPtr<wf::IClosable> closable;
    if (SUCCEEDED(stream->QueryInterface(__uuidof(wf::IClosable),
                                         reinterpret_cast<void**>(closable.GetAddressOf()))))
      (void)closable->Close();
  }

  ComPtr<IManager> manager_;
  ComPtr<ss::IDataReaderFactory> readers_;
};

using Opened = Pending<std::shared_ptr<MediaSessions>>;

// The media sessions over the manager an ended operation holds.
Opened::Result take_manager(Op<ManagerClass>* op, AsyncStatus status) {
  HRESULT hr = outcome(op, status);
  ComPtr<IManager> manager;
  if (SUCCEEDED(hr)) hr = op->GetResults(manager.GetAddressOf());
  if (SUCCEEDED(hr) && !manager) hr = kNullResult;
  if (FAILED(hr)) return Opened::Result(std::in_place_index<1>, win::hresult_error(hr));
  return Opened::Result(std::in_place_index<0>,
                        std::make_shared<WinMediaSessions>(std::move(manager)));
}

}  // namespace

Pending<std::shared_ptr<MediaSessions>> open_media_sessions() {
  // A thread already in another apartment goes on as it is.
  (void)RoInitialize(RO_INIT_MULTITHREADED);
  ComPtr<IStatics> statics;
  HRESULT hr = activation_factory(kManagerClass, statics);
  if (FAILED(hr)) return Opened::failed(win::hresult_error(hr));
  ComPtr<Op<ManagerClass>> op;
  hr = statics->RequestAsync(op.GetAddressOf());
  if (FAILED(hr)) return Opened::failed(win::hresult_error(hr));
  // The engine waits for the answer as long as it is willing to.
  return pending_answer<std::shared_ptr<MediaSessions>>(std::move(op), take_manager);
}

}  // namespace tunedock::platform
