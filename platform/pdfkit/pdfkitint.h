// What the kit's two halves share: the libharu and zlib call tables, the document object and
// the fast paths (pdffast.cpp), which write libharu's own records where its public calls would
// be slow or keep every page in memory. The fast paths are taken only when the libharu loaded
// is the version they were written for; otherwise the public calls do the same work.
#pragma once
#include <hpdf.h>
#include <hpdf_conf.h>
#include <hpdf_doc.h>
#include <hpdf_encrypt.h>
#include <hpdf_encryptdict.h>
#include <hpdf_fontdef.h>
#include <hpdf_pages.h>
#include <hpdf_streams.h>
#include <iconv.h>
#include <zlib.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/os.h"
#include "platform/pdfkit/pdfkit.h"
#include "platform/unikit/unikit.h"

// libharu is opened when the first document is made.
#define HARULIB_CALLS(X) X(HPDF_AddPage) X(HPDF_Array_Add) X(HPDF_Array_AddName) \
  X(HPDF_Array_AddReal) X(HPDF_Array_Clear) X(HPDF_CallbackWriter_New) X(HPDF_CheckError) \
  X(HPDF_CreateOutline) X(HPDF_Destination_SetFit) X(HPDF_Destination_SetFitB) \
  X(HPDF_Destination_SetFitBH) X(HPDF_Destination_SetFitBV) X(HPDF_Destination_SetFitH) \
  X(HPDF_Destination_SetFitR) X(HPDF_Destination_SetFitV) X(HPDF_Destination_SetXYZ) \
  X(HPDF_Dict_Add) X(HPDF_Dict_AddBoolean) X(HPDF_Dict_AddName) X(HPDF_Dict_AddReal) X(HPDF_Dict_GetItem) \
  X(HPDF_Dict_New) X(HPDF_Dict_RemoveElement) X(HPDF_FreeMem) X(HPDF_GetMem) \
  X(HPDF_GState_Free) X(HPDF_List_Add) X(HPDF_List_Clear) X(HPDF_List_ItemAt) X(HPDF_List_Remove) \
  X(HPDF_List_RemoveByIndex) X(HPDF_Obj_ForceFree) X(HPDF_Obj_Write) X(HPDF_Obj_WriteValue) \
  X(HPDF_ReadFromStream) X(HPDF_Stream_WriteEscapeName) X(HPDF_Doc_FindFontDef) X(HPDF_Encoder_GetUnicode) X(HPDF_EncryptDict_GetAttr) \
  X(HPDF_Font_TextWidth) X(HPDF_Free) X(HPDF_GetEncoder) X(HPDF_GetFont) X(HPDF_GetVersion) \
  X(HPDF_Image_AddSMask) X(HPDF_LinkAnnot_SetBorderStyle) X(HPDF_LoadJpegImageFromMem) \
  X(HPDF_LoadRawImageFromMem) X(HPDF_LoadTTFontFromFile) X(HPDF_New) X(HPDF_Null_New) \
  X(HPDF_Outline_SetDestination) X(HPDF_Outline_SetOpened) X(HPDF_Page_BeginText) \
  X(HPDF_Page_ClosePath) X(HPDF_Page_ClosePathFillStroke) X(HPDF_Page_ClosePathStroke) \
  X(HPDF_Page_Concat) X(HPDF_Page_CreateDestination) X(HPDF_Page_CreateURILinkAnnot) \
  X(HPDF_Page_DrawImage) X(HPDF_Page_EndText) X(HPDF_Page_Fill) X(HPDF_Page_GRestore) \
  X(HPDF_Page_GSave) X(HPDF_Page_GetCurrentFont) X(HPDF_Page_GetCurrentFontSize) \
  X(HPDF_Page_GetCurrentTextPos) X(HPDF_Page_GetLocalFontName) X(HPDF_Page_LineTo) X(HPDF_Page_MoveTo) X(HPDF_Page_Rectangle) \
  X(HPDF_Page_SetCharSpace) X(HPDF_Page_SetFontAndSize) X(HPDF_Page_SetHeight) X(HPDF_Page_SetLineWidth) \
  X(HPDF_Page_SetRGBFill) X(HPDF_Page_SetRGBStroke) X(HPDF_Page_SetTextMatrix) \
  X(HPDF_Page_SetWidth) X(HPDF_Page_ShowText) X(HPDF_Page_Stroke) X(HPDF_ResetError) \
  X(HPDF_SaveToStream) X(HPDF_SetCompressionMode) X(HPDF_SetCurrentEncoder) \
  X(HPDF_SetEncryptionMode) X(HPDF_SetInfoAttr) X(HPDF_SetOpenAction) X(HPDF_SetPageMode) \
  X(HPDF_SetPagesConfiguration) X(HPDF_SetPassword) X(HPDF_Stream_Free) X(HPDF_Stream_Write) X(HPDF_Stream_WriteStr) \
  X(HPDF_String_New) X(HPDF_CallbackReader_New) X(HPDF_MemStream_New) X(HPDF_MemStream_GetBufCount) \
  X(HPDF_MemStream_GetBufPtr) \
  X(HPDF_TTFontDef_GetCharWidth) X(HPDF_TTFontDef_GetGlyphid) X(HPDF_UseUTFEncodings)
struct HaruCalls {
  HARULIB_CALLS(OSLIB_FIELD)
};
extern HaruCalls hpdf;
bool haruready();
#define ZLIB_CALLS(X) X(deflateInit_) X(deflate) X(deflateEnd)
struct ZlibCalls {
  ZLIB_CALLS(OSLIB_FIELD)
};
extern ZlibCalls zl;
bool zready();

// How a font takes its text.
enum FontMode {
  FM_BYTES,  // one byte a character, in a libharu code-page encoder
  FM_UTF16,  // 16-bit units (host order), drawn through an embedded Unicode TrueType font
  FM_ICONV,  // bytes of a CJK CMap, converted to Unicode for an embedded Unicode font
  FM_UBYTES, // 16-bit units (host order) drawn through the Latin code pages' encoders (the
             // base 14): each character in the first page that holds it (kitlatinpage)
};

struct KitFont {
  std::string name, encoding;
  int embed;
  HPDF_Font font;
  HPDF_FontDef def;      // the TrueType definition, for glyph checks; null for the base 14
  HPDF_Encoder encoder;  // FM_BYTES: the byte encoder
  std::vector<uint8_t> code;  // with an encoder: the byte of each character it holds, 0 none
  int mode;
  iconv_t cd;            // FM_ICONV
  const char* prefix;    // FM_ICONV: bytes put before each text for the converter
  std::string file;      // the TrueType file; empty for the base 14
  const char* haruenc;   // libharu's encoder, null for a built-in encoding
  // FM_UBYTES: the font in each Latin code page (the first is font), made when a text first
  // needs it.
  HPDF_Font pages[KIT_LATIN_PAGES];
  // A Unicode font (FM_UTF16, FM_ICONV): the width of each character of the basic plane in
  // thousandths of the size (INT16_MIN not yet asked) and whether the font has its glyph (0 not
  // yet asked, 1 yes, 2 no), made when first needed: libharu looks each character up through
  // the whole character map of the font at every call.
  std::vector<int16_t> widths;
  std::vector<uint8_t> glyphs;
};

struct PDF {
  bool fast = false;         // the fast paths are taken for this document
  HPDF_Doc doc = nullptr;
  HPDF_Page page = nullptr;
  PdfErrorHandler handler = nullptr;
  void* opaque = nullptr;
  FILE* fp = nullptr;
  std::string fpname;  // the file's name for the failure texts; empty when none was given
  bool intext = false;       // a text object is open on the page
  double tx = 0, ty = 0;     // the text position
  bool moved = true;         // the text position was set since the last text was shown
  // In a text object: the start of the line as the last move wrote it (ten-thousandths of a
  // point), and libharu's matrix that move left; lineset once a move was written.
  bool lineset = false;
  int64_t lineqx = 0, lineqy = 0;
  HPDF_REAL linex = 0, liney = 0;
  int font = -1;
  double size = 0;
  std::vector<std::pair<int, double>> saved;  // the font and size of each PDF_save in force
  double hscale = 1;         // "horizscaling" / 100: the width the text shown next is drawn at
  int errnum = 0;
  std::string errmsg;
  HPDF_STATUS haru = 0, harudetail = 0;  // libharu's last error, noted by its callback
  bool fontwarning = true;
  bool utf = false;          // libharu's UTF-8 encoder is on
  std::vector<std::string> searchpath;
  std::string resourcefile, tracefile;
  bool debug = false;
  FILE* trace = nullptr;
  OsOut* traceout = nullptr;  // the trace file, written under a temporary name until the end
  std::vector<KitFont> fonts;
  // The TrueType files loaded into the document, with libharu's name of each one's definition.
  std::vector<std::pair<std::string, const char*>> loaded;
  double border = 1;
  int compress = 6;          // "compress": 0 off, else the deflate level of the streams
  int pagelevel = 0;         // the level in force when the open page began
  std::string shown;         // the bytes of the text being shown, kept for its capacity
  // The runs of those bytes in the Latin code pages of an FM_UBYTES font: the page of each and
  // where it ends; empty when all are in the font's first page.
  std::vector<std::pair<int, size_t>> runs;
  std::string out;           // the bytes written for a text shown, likewise; the document's bytes
                             // on their way to the file when it is written
  // Document options applied when the document is written: passwords (never traced), the
  // permission word P (-1 none), viewer preferences and the open action.
  std::string userpw, masterpw;
  int64_t perms = -1;
  std::vector<std::pair<std::string, std::string>> viewer;  // key, "true" or a name
  std::string openaction;
  std::string pagemode;      // "openmode": the page mode the viewer opens with
  // Every page begun, for the bookmarks' destinations and the page tree: the object numbers
  // of its dictionary, its text and the text's length, and, once written, where it starts in
  // the spool and the lengths of its first two objects (the third follows them).
  struct PageRec {
    int64_t at = -1;
    HPDF_UINT32 id[3] = {};
    HPDF_UINT32 len[2] = {};
  };
  std::deque<PageRec> pages;
  // A document without passwords writes each page as it ends, dictionary and text, to the
  // spool in its final form and lets libharu's objects go: libharu keeps only the page's
  // numbers, which are marked as ours (the entry placed) in its table. The page tree and the
  // table of offsets are written with the document (writedirect).
  bool direct = false;
  std::vector<HPDF_Obj_Header> nodes;     // the page tree's nodes, PAGES_PER_NODE pages each
  std::deque<HPDF_Obj_Header> refs;       // stand-ins that are only referred to by number
  struct Ghost {
    HPDF_Dict_Rec dict;
    HPDF_PageAttr_Rec attr;
  };
  std::deque<Ghost> ghosts;               // stand-ins for written pages in destinations
  std::string memspool;                   // the spool when no file can be made
  HPDF_Stream spoolout = nullptr;         // libharu's writes into the spool
  int64_t written = 0;                    // bytes of the document written to its file
  // Bookmarks: their outline entries and destinations, resolved when the document is written
  // because a destination may name a page that comes later (the contents pages come first).
  struct Mark {
    HPDF_Outline outline;
    long page;  // 0: no destination
    double top;
  };
  std::vector<Mark> marks;
  long destpage = 0;          // "bookmarkdest" in force
  double desttop = 0;
  std::string transition;     // "transition" in force for this page and the ones after it
  double duration = 0;        // "duration" likewise; 0 none
  struct Img {
    HPDF_Image image;
    int w, h;
    bool open;
  };
  std::vector<Img> images;
  // Pages ended whose text the packer thread deflates while the next pages are drawn, woken for
  // a batch of pages at a time: a wake-up for every page costs more than packing it. A page is
  // taken back (its packed text put in place of its text) at a later page's end, or when the
  // document is written at the latest. The queues, the count and the flags are under packmu.
  struct Pack {
    HPDF_Page page;
    std::vector<std::pair<const HPDF_BYTE*, HPDF_UINT>> text;  // the page's buffers, in order
    std::vector<HPDF_BYTE> packed;
    int level;
    bool ok;
  };
  std::deque<std::unique_ptr<Pack>> topack, packed;
  size_t packing = 0;         // pages handed to the thread and not yet taken back
  bool packstop = false;
  bool packwait = false;      // we wait for every page: the thread packs what it has, and says
  std::mutex packmu;
  std::condition_variable packwork, packdone;
  std::thread packer;
  // Ended pages' texts, packed or not, wait in the spool file (made in $TMPDIR and unlinked at
  // once, so that nothing stays behind) until the document is written: the document keeps only
  // where each one is, and a report of any length takes no more memory than its first pages.
  struct Spooled {
    PDF* p;
    int64_t at;
    HPDF_UINT len, pos;
    FILE* file;  // the spool, or the pictures' scratch file
  };
  FILE* spool = nullptr;
  // The pixels of pictures whose handles are let go, as they are, until the document is written.
  FILE* pictures = nullptr;
  int64_t spooled = 0;        // bytes written to it
  bool nospool = false;       // the spool cannot be made: pages stay in memory
  bool spoolbad = false;      // a write or read of the spool failed: the document is not whole
  int spoolerr = 0;
  int tempfail = 0;           // why the spool file in the temporary folder failed last (errno); 0 none
  std::deque<Spooled> spoolpages;
  // Ended pages' dictionaries, written to the spool as they will stand in the document, by
  // object number: the page keeps only its number and what libharu asks of it when writing.
  struct Frozen {
    HPDF_UINT32 id;
    HPDF_UINT len;
    int64_t at;
  };
  std::vector<Frozen> frozen;
};

// The width of a character of a Unicode font (unitfont) in thousandths of the size, as libharu
// measures it; the glyph counts as used, as libharu's own measure marks it.
bool unitfont(const KitFont& f);
int unitwidth(KitFont& f, char16_t c);

// ---- the fast paths (pdffast.cpp) ----

// Whether the libharu loaded is the version the fast paths were written for; asked once.
bool harufast();
// For tests: the version the check takes for the library's (null: the library's own again).
void harufastas(const char* version);
// Text: a move of the text position, and the bytes of a single-byte font shown with the move
// due before them (false: libharu's own call is to show them).
void movetext(PDF* p, double x, double y, double a = 1);
bool showbytes(PDF* p, const char* bytes, bool move);
// The text (UTF-8) of a Unicode font shown after the move due before it was written, as libharu's
// own call shows it (false: libharu's call is to show it).
bool showunits(PDF* p, KitFont& f, const char* text);
// The font and size selected for the texts after it as libharu's own call selects them (false:
// libharu's call is to select them).
bool setfontsize(PDF* p, HPDF_Font font, double size);
// The page that ends leaves memory: its text is packed and spooled, its dictionary spooled.
void packpage(PDF* p);
void takepacked(PDF* p, bool all);
// A picture whose handle is let go: nothing draws it again, and its pixels wait in the spool
// until the document is written, not in memory.
void spoolimage(PDF* p, HPDF_Image image);
void stoppacker(PDF* p);
void spoolclose(PDF* p);
// A valid Unicode map in every Unicode font, in place of libharu's.
void putunicode(PDF* p);
// Writes the document straight to its file; false (errno or the spool's error set) on failure.
bool savefast(PDF* p, int* err);
// Whether the pages of a document that begins its first page are written as they end, and
// what a bookmark or the open action names as the kth page (from 0).
bool writesdirect(PDF* p);
HPDF_Page pagefor(PDF* p, size_t k);
// Gives libharu back its own table before the document is freed.
void unplace(PDF* p);
