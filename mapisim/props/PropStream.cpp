#include "props/PropStream.h"

#include "core/CallLog.h"
#include "core/ComObject.h"
#include "props/PropObject.h"
#include "core/Text.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

namespace mapisim {
namespace {

// What a stream and its clones share.
struct Content {
  std::mutex mutex;
  std::vector<BYTE> bytes;      // with the uncommitted writes
  std::vector<BYTE> committed;  // for Revert
};

class PropStream final : public ComObject<IStream, IID_ISequentialStream, IID_IStream> {
 public:
  PropStream(IUnknown& owner, PropCore& core, ULONG tag, std::shared_ptr<Content> content, bool writable,
             ULONGLONG position)
      : ComObject(L"IStream (property)"),
        m_owner(ComRef<IUnknown>::Share(&owner)),
        m_core(core),
        m_tag(tag),
        m_content(std::move(content)),
        m_writable(writable),
        m_position(position) {}

  STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    CallScope call(L"IStream::Read", 0, L"cb=" + std::to_wstring(cb));
    if (pcbRead) *pcbRead = 0;
    if (call.TakeFault()) return call.Result();
    if (!pv && cb) return call.Return(STG_E_INVALIDPOINTER);
    std::lock_guard lock(m_content->mutex);
    const auto& bytes = m_content->bytes;
    const ULONGLONG available = m_position < bytes.size() ? bytes.size() - m_position : 0;
    const ULONG n = static_cast<ULONG>(std::min<ULONGLONG>(cb, available));
    if (n) std::memcpy(pv, bytes.data() + m_position, n);
    m_position += n;
    if (pcbRead) *pcbRead = n;
    call.AddDetail(L"-> " + std::to_wstring(n));
    return call.Return(S_OK);
  }

  // An injected fault with a success code makes a short write: nothing is written and the call
  // reports so.
  STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    CallScope call(L"IStream::Write", 0, L"cb=" + std::to_wstring(cb));
    if (pcbWritten) *pcbWritten = 0;
    if (call.TakeFault()) return call.Result();
    if (!pv && cb) return call.Return(STG_E_INVALIDPOINTER);
    if (!m_writable) return call.Return(STG_E_ACCESSDENIED);
    std::lock_guard lock(m_content->mutex);
    auto& bytes = m_content->bytes;
    if (m_position + cb > bytes.size()) bytes.resize(static_cast<size_t>(m_position + cb));
    if (cb) std::memcpy(bytes.data() + m_position, pv, cb);
    m_position += cb;
    if (pcbWritten) *pcbWritten = cb;
    return call.Return(S_OK);
  }

  STDMETHODIMP Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override {
    CallScope call(L"IStream::Seek", dwOrigin, L"move=" + std::to_wstring(dlibMove.QuadPart));
    if (call.TakeFault()) return call.Result();
    std::lock_guard lock(m_content->mutex);
    LONGLONG base = 0;
    switch (dwOrigin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = static_cast<LONGLONG>(m_position); break;
      case STREAM_SEEK_END: base = static_cast<LONGLONG>(m_content->bytes.size()); break;
      default: return call.Return(STG_E_INVALIDFUNCTION);
    }
    if (base + dlibMove.QuadPart < 0) return call.Return(STG_E_INVALIDFUNCTION);
    m_position = static_cast<ULONGLONG>(base + dlibMove.QuadPart);
    if (plibNewPosition) plibNewPosition->QuadPart = m_position;
    return call.Return(S_OK);
  }

  STDMETHODIMP SetSize(ULARGE_INTEGER libNewSize) override {
    CallScope call(L"IStream::SetSize", 0, L"size=" + std::to_wstring(libNewSize.QuadPart));
    if (call.TakeFault()) return call.Result();
    if (!m_writable) return call.Return(STG_E_ACCESSDENIED);
    if (libNewSize.QuadPart > 0x7FFFFFFF) return call.Return(STG_E_MEDIUMFULL);
    std::lock_guard lock(m_content->mutex);
    m_content->bytes.resize(static_cast<size_t>(libNewSize.QuadPart));
    return call.Return(S_OK);
  }

  STDMETHODIMP CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) override {
    CallScope call(L"IStream::CopyTo", 0, L"cb=" + std::to_wstring(cb.QuadPart));
    if (pcbRead) pcbRead->QuadPart = 0;
    if (pcbWritten) pcbWritten->QuadPart = 0;
    if (call.TakeFault()) return call.Result();
    if (!pstm) return call.Return(STG_E_INVALIDPOINTER);
    std::vector<BYTE> chunk;
    {
      std::lock_guard lock(m_content->mutex);
      const auto& bytes = m_content->bytes;
      const ULONGLONG available = m_position < bytes.size() ? bytes.size() - m_position : 0;
      const size_t n = static_cast<size_t>(std::min<ULONGLONG>(cb.QuadPart, available));
      chunk.assign(bytes.begin() + static_cast<ptrdiff_t>(m_position),
                   bytes.begin() + static_cast<ptrdiff_t>(m_position + n));
      m_position += n;
    }
    if (pcbRead) pcbRead->QuadPart = chunk.size();
    ULONG written = 0;
    const HRESULT hr = pstm->Write(chunk.data(), static_cast<ULONG>(chunk.size()), &written);
    if (pcbWritten) pcbWritten->QuadPart = written;
    return call.Return(hr);
  }

  STDMETHODIMP Commit(DWORD grfCommitFlags) override {
    CallScope call(L"IStream::Commit", grfCommitFlags, L"tag=" + Hex(m_tag));
    if (call.TakeFault()) return call.Result();
    if (!m_writable) return call.Return(S_OK);  // nothing to commit
    std::vector<BYTE> bytes;
    {
      std::lock_guard lock(m_content->mutex);
      bytes = m_content->bytes;
    }
    if (const HRESULT hr = m_core.CommitStream(m_tag, bytes); FAILED(hr)) return call.Return(hr);
    std::lock_guard lock(m_content->mutex);
    m_content->committed = std::move(bytes);
    return call.Return(S_OK);
  }

  STDMETHODIMP Revert() override {
    CallScope call(L"IStream::Revert", 0);
    if (call.TakeFault()) return call.Result();
    std::lock_guard lock(m_content->mutex);
    m_content->bytes = m_content->committed;
    return call.Return(S_OK);
  }

  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }

  STDMETHODIMP Stat(STATSTG* pstatstg, DWORD grfStatFlag) override {
    CallScope call(L"IStream::Stat", grfStatFlag);
    if (call.TakeFault()) return call.Result();
    if (!pstatstg) return call.Return(STG_E_INVALIDPOINTER);
    *pstatstg = STATSTG{};
    pstatstg->type = STGTY_STREAM;
    pstatstg->grfMode = m_writable ? STGM_READWRITE : STGM_READ;
    {
      std::lock_guard lock(m_content->mutex);
      pstatstg->cbSize.QuadPart = m_content->bytes.size();
    }
    if (!(grfStatFlag & STATFLAG_NONAME)) {
      // Named after the property tag.
      const std::wstring name = Hex(m_tag);
      const size_t cb = (name.size() + 1) * sizeof(wchar_t);
      pstatstg->pwcsName = static_cast<LPOLESTR>(CoTaskMemAlloc(cb));
      if (!pstatstg->pwcsName) return call.Return(STG_E_INSUFFICIENTMEMORY);
      std::memcpy(pstatstg->pwcsName, name.c_str(), cb);
    }
    return call.Return(S_OK);
  }

  STDMETHODIMP Clone(IStream** ppstm) override {
    CallScope call(L"IStream::Clone", 0);
    if (ppstm) *ppstm = nullptr;
    if (call.TakeFault()) return call.Result();
    if (!ppstm) return call.Return(STG_E_INVALIDPOINTER);
    *ppstm = new PropStream(*m_owner.get(), m_core, m_tag, m_content, m_writable, m_position);
    return call.Return(S_OK);
  }

 private:
  ComRef<IUnknown> m_owner;  // the object whose property this is lives as long as the stream
  PropCore& m_core;
  const ULONG m_tag;
  const std::shared_ptr<Content> m_content;
  const bool m_writable;
  ULONGLONG m_position;
};

}  // namespace

HRESULT CreatePropStream(IUnknown& owner, PropCore& core, ULONG tag, std::vector<BYTE> content, bool writable,
                         IStream** stream) {
  auto shared = std::make_shared<Content>();
  shared->committed = content;
  shared->bytes = std::move(content);
  *stream = new PropStream(owner, core, tag, std::move(shared), writable, 0);
  return S_OK;
}

}  // namespace mapisim
