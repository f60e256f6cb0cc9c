// The viewer's document of an LPF file: the file checked and opened, its pages found once by
// playing forward and kept in the page index, and one page played at a time into the viewer's
// receivers (drawn onto the device handed to the printer back-end, or only keeping state).
#pragma once
#include <cstdint>
#include <ctime>
#include <vector>

#include "engine/host/context.h"
#include "engine/output/lpf.h"

struct LpfReader;

// Where a page begins and the font in force there.
struct PageEntry {
  int64_t pos;
  char sizet[8];  // point-size text, not terminated when 8 characters long
  int16_t fontno;
  char fonttype;
};

// Where the pages of an STX-framed file begin, found by one pass over the record headers
// without decoding a field, and for each page the records that carry state to the pages after
// it: the last of each kind that only the last counts (position, font, symbols, page number) and
// every one of the others, in file order. A jump replays those records alone.
struct PageScan {
  int state = 0;                // 0 not made, 1 made, -1 the file cannot be scanned
  int ended = 0;                // the document's end record was found
  std::vector<int64_t> starts;  // entry i: where page i + 1 begins (the last: after the last page)
  std::vector<int64_t> recs;    // the state records, page by page
  std::vector<uint32_t> first;  // page i + 1's records: recs[first[i]] up to recs[first[i + 1]]
};

struct ViewerDoc {
  LpfReader* rd = nullptr;
  int64_t size = 0;       // the file's size and modification time when opened: a changed file
  timespec mtime = {};    // is never read again
  int tolerant = 0;       // 2: records framed by STX, 0: plain
  std::vector<PageEntry> index;  // entry i: page i + 1
  int curpage = 0;
  PageScan scan;
  // A file cut short (it ends before its document does): the pages that can be read, the last
  // perhaps in part; 0 while no cut has been met. Learnt when the file is opened (a file framed
  // by STX tells by its end) or when a playback first runs into the file's end; forgotten when
  // the file is closed.
  int readable = 0;
};

// 1 for the bytes the reader passes over (1 to 30 and 127, taken as signed), else 0.
int IsLpfControlByte(int byte);
// 0 a readable LPF file, 1 cannot be opened or read (errno why; 0 when the file ends before its
// first record code), 2 not an LPF file.
int LpfCheckFile(const char* name);
// Opens the file for playback, positioned at its first byte: 0, 1 cannot be opened or read
// (errno as for the check), 2 not an LPF file. Nothing stays open on failure.
int LpfOpen(EngineContext* ctx, ViewerDoc* doc, const char16_t* name);
// The message for a file the check (check, nonzero) or else the open (open) refused, err the
// errno either left: 1894 another kind of file, 1681 an empty file or one that is no page file
// after all, 1893 with the system's reason otherwise.
const char* LpfRefused(EngineContext* ctx, const char* name, int check, int open, int err);
void LpfClose(EngineContext* ctx, ViewerDoc* doc);
// The page index: 1 found (the stored font state restored into the current definition), 0 not.
int PageLookup(EngineContext* ctx, const ViewerDoc* doc, int page, int64_t* pos);
// 1 added, -1 the page is beyond the known pages plus one.
int PageAdd(ViewerDoc* doc, int page, int64_t pos, int fontno, int fonttype, const char16_t* sizet);
// The stream to the start of page n: 1 from the index, 2 found by playing forward (in a framed
// file by replaying only the state records of the pages passed), 0 not reached.
int GoToPage(EngineContext* ctx, ViewerDoc* doc, int n);
// Page n has been played to its end: page n + 1 starts where the stream stands, kept in the
// index when the index ends at n.
void PageEnded(EngineContext* ctx, ViewerDoc* doc, int n);
// Plays records from where the stream stands until a receiver stops the reader; with draw the
// drawing records draw. 1 while the document goes on, 0 at its end or after a failed playback.
// An export passes its back-end (to), which it begins and ends itself: the page goes there, not
// to the window, for this play alone. A playback that runs into the end of the file marks the
// file cut short (readable): the page played counts when something of it was read.
int LpfPlayPage(EngineContext* ctx, ViewerDoc* doc, int draw, const struct BackEnd* to = nullptr);
void LpfReadRecords(EngineContext* ctx, ViewerDoc* doc);
// Reads the file's header, the records before the document begins (record 33), and hands the
// drawing records among them (the PDF document's passwords, information, viewer preferences and
// open action) to an export's back-end, which keeps them until the export begins its document.
// The shared output state is left as the document's first play set it. 1, or 0 when the header
// cannot be read (the failure box shown). The stream is left after the header.
int LpfPlayHeader(EngineContext* ctx, ViewerDoc* doc, const struct BackEnd* to);
// Page 1 reached, a file that ends before its document does (told by its last record, in a file
// framed by STX) is cut short: its pages that can be read are found at once, by their records'
// headers and one play of the page the cut falls in, which shows the damaged-file box. 1 cut
// (readable set), 0 not, or not to be told without playing every page.
int LpfFindCut(EngineContext* ctx, ViewerDoc* doc);
// Finds the pages of the file from page 1 on (known already) by their records' headers: 1 made,
// 0 the file is not framed by STX or cannot be read (pages are then found by playing).
int PageScanFile(EngineContext* ctx, ViewerDoc* doc);
// The viewer's receiver of the records the dispatcher routes: the page renderer.
void LpfHandleRecord(EngineContext* ctx, int code, const LpfSlot* pay);
// The encodings of the viewer's settings: ENCODING, the default of every channel, and
// ENCODING-CONSOLE. An unknown name in any encoding setting a run reads is the viewer's fatal
// stop with message 1948 (a warning, and none of them is read).
void ReadEncodingSettings_v(EngineContext* ctx);
// The printer back-end's font and picture failures in the viewer's numbers: a warning, each
// picture message once a document so that repainting a page does not count up to the stop.
void GdiWarn(EngineContext* ctx, int no, const char16_t* subject, const char* why);
