// The OLE side of attachments against hand-written baselines doing the same work:
// (d) BodyAttachments of a message with 200 placed attachments (no pictures) against
//     GetAttachmentTable, one QueryRows of the same columns and OpenAttach of every row;
// (e) DibToPng of a 2000 x 1500 packed DIB against GDI+ loading the same bitmap as a BMP file and
//     saving it with the PNG encoder.
// Prints the time ratios; each side runs once untimed first.
#include "Corvane.Attachment.h"
#include "Corvane.Folder.h"
#include "Corvane.Message.h"
#include "Corvane.Session.h"
#include "Corvane.Store.h"
#include "MAPIMacros.h"
#include "SimControl.h"

#include <objidl.h>
#include <gdiplus.h>
#include <shlwapi.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Corvane;
using namespace Corvane::MAPI;

namespace {

constexpr int kPlaced = 200;
constexpr int kRounds = 5;
constexpr int32_t kDibWidth = 2000;
constexpr int32_t kDibHeight = 1500;

// The mean seconds of ARounds runs of AWork after one untimed run.
double MeanSeconds(const std::function<void()>& AWork, int ARounds) {
  AWork();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < ARounds; ++i) AWork();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / ARounds;
}

// A by-value attachment at a rendering position, saved into the message.
void AddPlaced(IMessage* AMessage, LONG APosition) {
  ULONG number = 0;
  TComPtr<IAttach> attach;
  MAPICheck(AMessage, AMessage->CreateAttach(nullptr, 0, &number, attach.put()));
  wchar_t name[] = L"figure.bin";
  uint8_t data[64] = {};
  SPropValue values[4] = {};
  values[0].ulPropTag = PR_ATTACH_METHOD;
  values[0].Value.l = ATTACH_BY_VALUE;
  values[1].ulPropTag = PR_ATTACH_LONG_FILENAME_W;
  values[1].Value.lpszW = name;
  values[2].ulPropTag = PR_RENDERING_POSITION;
  values[2].Value.l = APosition;
  values[3].ulPropTag = PR_ATTACH_DATA_BIN;
  values[3].Value.bin.cb = sizeof(data);
  values[3].Value.bin.lpb = data;
  MAPICheck(attach.get(), attach->SetProps(4, values, nullptr));
  MAPICheck(attach.get(), attach->SaveChanges(KEEP_OPEN_READWRITE));
}

// What BodyAttachments reads, by hand: the three columns in one QueryRows, then every row's
// attachment opened. The count of attachments opened.
size_t RawBodyWalk(IMessage* AMessage) {
  TComPtr<IMAPITable> table;
  MAPICheck(AMessage, AMessage->GetAttachmentTable(0, table.put()));
  struct {
    ULONG cValues = 3;
    ULONG aulPropTag[3] = {PR_ATTACH_NUM, PR_RENDERING_POSITION, PR_ATTACHMENT_HIDDEN};
  } columns;
  MAPICheck(table.get(), table->SetColumns(reinterpret_cast<SPropTagArray*>(&columns), 0));
  TRowSet rows;
  MAPICheck(table.get(), table->QueryRows(0x7FFFFFFF, 0, rows.put()));
  size_t opened = 0;
  for (ULONG i = 0; i < rows->cRows; ++i) {
    TComPtr<IAttach> attach;
    const ULONG number = static_cast<ULONG>(rows->aRow[i].lpProps[0].Value.l);
    if (SUCCEEDED(AMessage->OpenAttach(number, nullptr, 0, attach.put()))) ++opened;
  }
  return opened;
}

// A packed 24-bit DIB (BITMAPINFOHEADER and pixels, rows padded to 4 bytes) with a colour ramp.
TBytes RampDib(int32_t AWidth, int32_t AHeight) {
  const size_t stride = (static_cast<size_t>(AWidth) * 3 + 3) & ~size_t{3};
  TBytes dib(sizeof(BITMAPINFOHEADER) + stride * AHeight);
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(header);
  header.biWidth = AWidth;
  header.biHeight = AHeight;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  std::memcpy(dib.data(), &header, sizeof(header));
  for (int32_t y = 0; y < AHeight; ++y)
    for (int32_t x = 0; x < AWidth; ++x) {
      uint8_t* pixel = dib.data() + sizeof(header) + y * stride + x * 3;
      pixel[0] = static_cast<uint8_t>(x);
      pixel[1] = static_cast<uint8_t>(y);
      pixel[2] = static_cast<uint8_t>(x + y);
    }
  return dib;
}

// The DIB with a BMP file header in front.
TBytes BmpFile(const TBytes& ADib) {
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  file.bfSize = static_cast<DWORD>(sizeof(file) + ADib.size());
  file.bfOffBits = sizeof(file) + sizeof(BITMAPINFOHEADER);
  TBytes bytes(sizeof(file));
  std::memcpy(bytes.data(), &file, sizeof(file));
  bytes.insert(bytes.end(), ADib.begin(), ADib.end());
  return bytes;
}

bool PngEncoder(CLSID& AClsid) {
  UINT count = 0, size = 0;
  Gdiplus::GetImageEncodersSize(&count, &size);
  std::vector<uint8_t> buffer(size);
  auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  if (size == 0 || Gdiplus::GetImageEncoders(count, size, encoders) != Gdiplus::Ok) return false;
  for (UINT i = 0; i < count; ++i)
    if (std::wstring(encoders[i].MimeType) == L"image/png") {
      AClsid = encoders[i].Clsid;
      return true;
    }
  return false;
}

// The baseline of (e): GDI+ reads the BMP file from memory and saves it as PNG into memory.
size_t GdiplusBmpToPng(const TBytes& ABmp, const CLSID& APng) {
  TComPtr<IStream> input = TComPtr<IStream>::Attach(::SHCreateMemStream(ABmp.data(), static_cast<UINT>(ABmp.size())));
  TComPtr<IStream> output;
  if (!input || FAILED(::CreateStreamOnHGlobal(nullptr, TRUE, output.put()))) return 0;
  Gdiplus::Bitmap bitmap(input.get());
  if (bitmap.Save(output.get(), &APng, nullptr) != Gdiplus::Ok) return 0;
  STATSTG stat{};
  output->Stat(&stat, STATFLAG_NONAME);
  TBytes png(static_cast<size_t>(stat.cbSize.QuadPart));
  output->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
  ULONG read = 0;
  output->Read(png.data(), static_cast<ULONG>(png.size()), &read);
  return read;
}

std::wstring TempDirectory() {
  wchar_t base[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, base);
  const std::wstring path =
      std::wstring(base) + L"corvane-attachment-ole-bench-" + std::to_wstring(::GetCurrentProcessId());
  ::CreateDirectoryW(path.c_str(), nullptr);
  return path;
}

}  // namespace

int main() {
  EnsureMAPILoaded();
  if (SIM_FN(MAPISimSetDataDirectory) == nullptr) {
    std::printf("the MAPI simulator is not loaded\n");
    return 1;
  }
  SIM_FN(MAPISimSetDataDirectory)(TempDirectory().c_str());
  SIM_FN(MAPISimCreateProfile)(L"Bench", L"exchange-online", TRUE);
  try {
    TMAPISession session(TInitFlags(), true);
    session.GetLogOnInfo().SetProfileName(L"Bench");
    session.LogOn(TLogonFlags());
    session.GetMsgStores().SetReadOnly(false);
    TMAPIFolder& drafts = session.GetMsgStores().GetExchangePrivateStore()->GetIPMFolder(Shared::oFolderDrafts);

    // (d) a fresh collection each round: BodyAttachments opens what it shows.
    {
      const std::unique_ptr<TMAPIMessage> message = drafts.CreateMessage(L"IPM.Note");
      for (int i = 0; i < kPlaced; ++i) AddPlaced(message->GetMAPIObject(), kPlaced - i);
      message->Save();
      size_t shown = 0, opened = 0;
      const double ours =
          MeanSeconds([&] { shown = TMAPIAttachments(message->GetMAPIObject()).BodyAttachments().size(); }, kRounds);
      const double plain = MeanSeconds([&] { opened = RawBodyWalk(message->GetMAPIObject()); }, kRounds);
      std::printf(
          "(d) BodyAttachments of %d %.4f s, table + QueryRows + OpenAttach %.4f s, ratio %.2f (goal <= 1.5)%s\n",
          kPlaced, ours, plain, ours / plain, shown == kPlaced && opened == kPlaced ? "" : "  COUNTS DIFFER");
    }
  } catch (const Exception& e) {
    std::printf("%s\n", e.what());
    return 1;
  }

  // (e) the same bitmap, by DibToPng and by GDI+ directly.
  {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    CLSID png{};
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok || !PngEncoder(png)) {
      std::printf("(e) GDI+ or its PNG encoder is missing\n");
      return 1;
    }
    const TBytes dib = RampDib(kDibWidth, kDibHeight);
    const TBytes bmp = BmpFile(dib);
    size_t ourSize = 0, plainSize = 0;
    const double ours = MeanSeconds([&] { ourSize = Shared::DibToPng(dib).size(); }, kRounds);
    const double plain = MeanSeconds([&] { plainSize = GdiplusBmpToPng(bmp, png); }, kRounds);
    std::printf("(e) DibToPng of %dx%d %.4f s, GDI+ BMP to PNG %.4f s, ratio %.2f (goal <= 1.2)%s\n", kDibWidth,
                kDibHeight, ours, plain, ours / plain,
                ourSize != 0 && ourSize == plainSize ? "" : "  PNG SIZES DIFFER");
    Gdiplus::GdiplusShutdown(token);
  }
  return 0;
}
