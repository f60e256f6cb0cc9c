// The kit's fast paths over libharu's own records (see pdfkitint.h): texts written straight
// into a page's stream, ended pages packed on a thread of their own and kept in a spool file
// with their dictionaries, and the document written straight to its file.
#include <hpdf_objects.h>
#include <hpdf_utils.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "platform/pdfkit/pdfkitint.h"
#include "platform/unikit/utf.h"

namespace {


// The document goes to its file in large writes: libharu hands it over in pieces of a block
// at most, many of a few bytes.
constexpr size_t OUT_CHUNK = size_t(1) << 20;

constexpr HPDF_UINT PAGES_PER_NODE = 1000;

bool flushout(PDF* p) {
  bool ok = p->out.empty() || fwrite(p->out.data(), 1, p->out.size(), p->fp) == p->out.size();
  p->out.clear();
  return ok;
}

HPDF_STATUS writefp(HPDF_Stream stream, const HPDF_BYTE* bytes, HPDF_UINT count) {
  PDF* p = static_cast<PDF*>(stream->attr);
  p->written += count;
  if (p->out.size() + count > OUT_CHUNK && !flushout(p)) return HPDF_FILE_IO_ERROR;
  if (count >= OUT_CHUNK)
    return fwrite(bytes, 1, count, p->fp) == count ? HPDF_OK : HPDF_FILE_IO_ERROR;
  p->out.append(reinterpret_cast<const char*>(bytes), count);
  return HPDF_OK;
}

// A coordinate in ten-thousandths of a point, within libharu's limits of a real.
int64_t quantum(double v) {
  if (!(v > -HPDF_LIMIT_MAX_REAL)) v = v != v ? 0 : -HPDF_LIMIT_MAX_REAL;
  if (v > HPDF_LIMIT_MAX_REAL) v = HPDF_LIMIT_MAX_REAL;
  double q = v * 10000;  // rounded half away from zero, as llround, without its call
  return q < 0 ? -int64_t(0.5 - q) : int64_t(q + 0.5);
}

// Writes a number of ten-thousandths as a PDF number, with no more digits than it needs.
char* putquantum(char* b, int64_t q) {
  if (q < 0) *b++ = '-', q = -q;
  char digits[24];
  int n = 0;
  for (int64_t i = q / 10000; n == 0 || i; i /= 10) digits[n++] = char('0' + i % 10);
  while (n) *b++ = digits[--n];
  int frac = int(q % 10000);
  if (frac) {
    char f[4] = {char('0' + frac / 1000), char('0' + frac / 100 % 10), char('0' + frac / 10 % 10),
                 char('0' + frac % 10)};
    int k = 4;
    while (f[k - 1] == '0') k--;
    *b++ = '.';
    memcpy(b, f, size_t(k));
    b += k;
  }
  return b;
}

// Appends bytes to a stream as HPDF_Stream_Write does. A page's content is a stream in memory,
// a list of blocks: what fits the last block is copied there whole, where libharu would copy a
// byte at a time; a full block gets its successor from libharu, made for its first byte.
HPDF_STATUS streamwrite(HPDF_Stream s, const void* bytes, size_t n) {
  auto* b = static_cast<const HPDF_BYTE*>(bytes);
  if (s->type != HPDF_STREAM_MEMORY) return hpdf.HPDF_Stream_Write(s, b, HPDF_UINT(n));
  auto* m = static_cast<HPDF_MemStreamAttr>(s->attr);
  while (n) {
    size_t room = m->w_ptr && m->w_pos < m->buf_siz ? m->buf_siz - m->w_pos : 0;
    if (!room) {
      HPDF_STATUS st = hpdf.HPDF_Stream_Write(s, b, 1);
      if (st != HPDF_OK) return st;
      b++, n--;
      continue;
    }
    size_t k = n < room ? n : room;
    memcpy(m->w_ptr, b, k);
    m->w_ptr += k;
    m->w_pos += HPDF_UINT(k);
    s->size += HPDF_UINT(k);
    b += k, n -= k;
  }
  return HPDF_OK;
}

// A move of the text position with a plain text matrix, or one that draws the text a times as
// wide, leaving the same page state as libharu's own call, which clears a scratch buffer of 512
// bytes first: a report moves once for every text it shows. A move to another line sets the
// matrix, "1 0 0 1 x y Tm" ("a 0 0 1 x y Tm"); a plain move along the line goes from where the
// last move put the start of the line, "dx 0 Td", which is the same translation in fewer bytes,
// as long as nothing else changed the matrix meanwhile. Where the last move went is kept as
// written, and every line starts afresh, so the moves do not drift. movebytes puts the move's
// bytes at b (120 at most) and returns their end; once they are written, moveset notes where
// the move went.
struct Move {
  double x, y, a;
  int64_t qx, qy;
};

char* movebytes(PDF* p, double x, double y, char* b, Move* mv, double a = 1) {
  auto* attr = static_cast<HPDF_PageAttr>(p->page->attr);
  const HPDF_TransMatrix& m = attr->text_matrix;
  int64_t qx = quantum(x), qy = quantum(y);
  bool relative = a == 1 && p->lineset && qy == p->lineqy && m.a == 1 && m.b == 0 && m.c == 0 &&
                  m.d == 1 && m.x == p->linex && m.y == p->liney;
  if (relative) {
    b = putquantum(b, qx - p->lineqx);
    memcpy(b, " 0 Td\012", 6);
    b += 6;
  } else {
    b = putquantum(b, quantum(a));
    memcpy(b, " 0 0 1 ", 7);
    b = putquantum(b + 7, qx);
    *b++ = ' ';
    b = putquantum(b, qy);
    memcpy(b, " Tm\012", 4);
    b += 4;
  }
  *mv = {x, y, a, qx, qy};
  return b;
}

// The bytes a literal string cannot hold as they are.
constexpr auto ESCAPED = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; c++) t[size_t(c)] = HPDF_NEEDS_ESCAPE(c);
  return t;
}();

void moveset(PDF* p, const Move& mv) {
  auto* attr = static_cast<HPDF_PageAttr>(p->page->attr);
  HPDF_REAL x = HPDF_REAL(mv.x), y = HPDF_REAL(mv.y);
  attr->text_matrix.a = HPDF_REAL(mv.a), attr->text_matrix.b = 0, attr->text_matrix.c = 0;
  attr->text_matrix.d = 1, attr->text_matrix.x = x, attr->text_matrix.y = y;
  attr->text_pos.x = x, attr->text_pos.y = y;
  p->lineset = true;
  p->lineqx = mv.qx, p->lineqy = mv.qy;
  p->linex = x, p->liney = y;
}

}  // namespace

void movetext(PDF* p, double x, double y, double a) {
  auto* attr = static_cast<HPDF_PageAttr>(p->page->attr);
  if (attr->gmode != HPDF_GMODE_TEXT_OBJECT) {
    hpdf.HPDF_Page_SetTextMatrix(p->page, HPDF_REAL(a), 0, 0, 1, HPDF_REAL(x), HPDF_REAL(y));
    return;  // raises the error of the state
  }
  char buf[120];
  Move mv;
  char* e = movebytes(p, x, y, buf, &mv, a);
  if (streamwrite(attr->stream, buf, size_t(e - buf)) != HPDF_OK) {
    hpdf.HPDF_CheckError(p->page->error);
    return;
  }
  moveset(p, mv);
}


// Bytes of a single-byte font shown as libharu's own call shows them: the width from the font
// and the graphics state, the bytes a literal string cannot hold as they are escaped, the text
// position moved on by the width; a text of no width is not written. The move due before the
// text goes in the same write, one write for both rather than four. False when libharu's call
// is to show them (outside a text object, a vertical font, a text beyond libharu's limit).
bool showbytes(PDF* p, const char* bytes, bool move) {
  auto* attr = static_cast<HPDF_PageAttr>(p->page->attr);
  HPDF_GState gs = attr->gstate;
  size_t len = strlen(bytes);
  if (attr->gmode != HPDF_GMODE_TEXT_OBJECT || !gs || !gs->font ||
      gs->writing_mode != HPDF_WMODE_HORIZONTAL || len > HPDF_LIMIT_MAX_STRING_LEN)
    return false;
  HPDF_TextWidth w =
      hpdf.HPDF_Font_TextWidth(gs->font, reinterpret_cast<const HPDF_BYTE*>(bytes), HPDF_UINT(len));
  if (p->haru) return true;
  HPDF_REAL tw = 0;
  tw += gs->word_space * HPDF_REAL(w.numspace);
  tw += HPDF_REAL(w.width) * gs->font_size / 1000;
  tw += gs->char_space * HPDF_REAL(w.numchars);
  if (p->out.size() < 120 + len * 4 + 8) p->out.resize(120 + len * 4 + 8);
  char* const start = p->out.data();
  char* b = start;
  Move mv{};
  if (move) b = movebytes(p, p->tx, p->ty, b, &mv);
  if (tw != 0) {
    *b++ = '(';
    size_t plain = 0;
    while (plain < len && !ESCAPED[uint8_t(bytes[plain])]) plain++;
    memcpy(b, bytes, plain);
    b += plain;
    for (size_t i = plain; i < len; i++) {
      uint8_t c = uint8_t(bytes[i]);
      if (ESCAPED[c]) {
        b[0] = '\\', b[1] = char('0' + (c >> 6)), b[2] = char('0' + (c >> 3 & 7));
        b[3] = char('0' + (c & 7));
        b += 4;
      } else {
        *b++ = char(c);
      }
    }
    memcpy(b, ") Tj\012", 5);
    b += 5;
  }
  if (streamwrite(attr->stream, start, size_t(b - start)) != HPDF_OK) {
    hpdf.HPDF_CheckError(p->page->error);
    return true;
  }
  if (move) moveset(p, mv);
  attr->text_pos.x += tw * attr->text_matrix.a;
  attr->text_pos.y += tw * attr->text_matrix.b;
  return true;
}

bool showunits(PDF* p, KitFont& f, const char* text) {
  auto* attr = static_cast<HPDF_PageAttr>(p->page->attr);
  HPDF_GState gs = attr->gstate;
  const size_t len = strlen(text);
  if (attr->gmode != HPDF_GMODE_TEXT_OBJECT || !gs || gs->font != f.font || !unitfont(f) ||
      gs->writing_mode != HPDF_WMODE_HORIZONTAL || len > HPDF_LIMIT_MAX_STRING_LEN)
    return false;
  const std::u16string u = utf8to16(std::string_view(text, len));
  // The width as libharu's call measures it: each character's, the character spacing after
  // each, the word spacing after each blank.
  int64_t sum = 0;
  HPDF_UINT spaces = 0;
  for (char16_t c : u) {
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    sum += unitwidth(f, c);
    spaces += c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
  }
  const HPDF_REAL tw = gs->word_space * HPDF_REAL(spaces) + HPDF_REAL(sum) * gs->font_size / 1000 +
                       gs->char_space * HPDF_REAL(u.size());
  if (tw == 0) return true;
  // The codes of the font's text are the characters' own units.
  static const char hex[] = "0123456789abcdef";
  if (p->out.size() < u.size() * 4 + 8) p->out.resize(u.size() * 4 + 8);
  char* b = p->out.data();
  *b++ = '<';
  for (char16_t c : u)
    for (int shift = 12; shift >= 0; shift -= 4) *b++ = hex[(c >> shift) & 15];
  memcpy(b, "> Tj\012", 5);
  b += 5;
  if (streamwrite(attr->stream, p->out.data(), size_t(b - p->out.data())) != HPDF_OK) {
    hpdf.HPDF_CheckError(p->page->error);
    return true;
  }
  attr->text_pos.x += tw * attr->text_matrix.a;
  attr->text_pos.y += tw * attr->text_matrix.b;
  return true;
}

bool setfontsize(PDF* p, HPDF_Font font, double size) {
  auto* attr = static_cast<HPDF_PageAttr>(p->page->attr);
  if (!(attr->gmode & (HPDF_GMODE_PAGE_DESCRIPTION | HPDF_GMODE_TEXT_OBJECT)) || !attr->gstate ||
      !(size > 0 && size <= HPDF_MAX_FONTSIZE) || !font || font->mmgr != p->page->mmgr)
    return false;
  // The font's name in the page's resources, put there the first time.
  const char* name = hpdf.HPDF_Page_GetLocalFontName(p->page, font);
  if (!name) return false;
  const size_t n = strlen(name);
  if (n > 60) return false;
  for (size_t i = 0; i < n; i++)
    if (!isalnum(static_cast<unsigned char>(name[i]))) return false;
  char buf[96];
  char* b = buf;
  *b++ = '/';
  memcpy(b, name, n);
  b += n;
  *b++ = ' ';
  b = putquantum(b, quantum(size));
  memcpy(b, " Tf\012", 4);
  b += 4;
  if (streamwrite(attr->stream, buf, size_t(b - buf)) != HPDF_OK) {
    hpdf.HPDF_CheckError(p->page->error);
    return true;
  }
  attr->gstate->font = font;
  attr->gstate->font_size = HPDF_REAL(size);
  attr->gstate->writing_mode = static_cast<HPDF_FontAttr>(font->attr)->writing_mode;
  return true;
}

namespace {


// ---- the spool of ended pages ----

using Pieces = std::vector<std::pair<const HPDF_BYTE*, HPDF_UINT>>;

// The spool file, made when the first page ends; without one (no room for it in $TMPDIR) the
// pages stay in memory as they are.
bool spoolopen(PDF* p) {
  if (p->spool) return true;
  if (p->nospool) return false;
  // Its name goes as soon as it is made (a fatal signal meanwhile removes it): nothing of it
  // stays in the folder, however the run ends.
  p->spool = ostempanon("zelpdf", "w+b");
  if (!p->spool) {
    p->nospool = true;
    return false;
  }
  setvbuf(p->spool, nullptr, _IOFBF, size_t(1) << 16);
  return true;
}

HPDF_STATUS spoolread(HPDF_Stream s, HPDF_BYTE* b, HPDF_UINT* n) {
  auto* e = static_cast<PDF::Spooled*>(s->attr);
  PDF* p = e->p;
  HPDF_UINT k = *n < e->len - e->pos ? *n : e->len - e->pos, got = 0;
  while (got < k) {
    ssize_t r = pread(fileno(e->file), b + got, k - got, off_t(e->at + e->pos + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      p->spoolbad = true;
      p->spoolerr = r < 0 ? errno : EIO;
      *n = 0;
      return HPDF_FILE_IO_ERROR;
    }
    got += HPDF_UINT(r);
  }
  e->pos += k;
  *n = k;
  return e->pos == e->len ? HPDF_STREAM_EOF : HPDF_OK;
}

HPDF_STATUS spoolseek(HPDF_Stream s, HPDF_INT pos, HPDF_WhenceMode mode) {
  auto* e = static_cast<PDF::Spooled*>(s->attr);
  int64_t to = (mode == HPDF_SEEK_SET ? 0 : mode == HPDF_SEEK_CUR ? int64_t(e->pos) : e->len) + pos;
  if (to < 0 || to > e->len) return HPDF_FILE_IO_ERROR;
  e->pos = HPDF_UINT(to);
  return HPDF_OK;
}

HPDF_INT32 spooltell(HPDF_Stream s) { return HPDF_INT32(static_cast<PDF::Spooled*>(s->attr)->pos); }

HPDF_UINT32 spoolsize(HPDF_Stream s) { return static_cast<PDF::Spooled*>(s->attr)->len; }

// Writes a page's text to the spool and puts a stream that reads it back in place of the page's
// text; false when the page keeps its text.
// Appends bytes to the spool; where they start, or -1 (the spool noted bad) when they cannot be.
int64_t spoolwrite(PDF* p, const Pieces& bytes) {
  int64_t at = p->spooled;
  errno = 0;
  if (!p->spool) {  // a document of written pages without a spool file keeps them here
    try {
      for (const auto& [b, n] : bytes) p->memspool.append(reinterpret_cast<const char*>(b), n);
    } catch (const std::bad_alloc&) {
      p->spoolbad = true;
      p->spoolerr = ENOMEM;
      return -1;
    }
    p->spooled = int64_t(p->memspool.size());
    return at;
  }
  for (const auto& [b, n] : bytes) {
    if (fwrite(b, 1, n, p->spool) != n) {
      p->spoolbad = true;
      p->spoolerr = errno ? errno : EIO;
      return -1;
    }
    p->spooled += n;
  }
  return at;
}

// Copies len bytes of the spool from at to a stream of libharu's.
HPDF_STATUS spoolcopy(PDF* p, int64_t at, int64_t len, HPDF_Stream out) {
  if (!p->spool)
    return hpdf.HPDF_Stream_Write(out, reinterpret_cast<const HPDF_BYTE*>(p->memspool.data()) + at,
                                  HPDF_UINT(len));
  HPDF_BYTE buf[1 << 14];
  while (len > 0) {
    ssize_t r = pread(fileno(p->spool), buf, size_t(std::min<int64_t>(len, sizeof buf)), off_t(at));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      p->spoolbad = true;
      p->spoolerr = r < 0 ? errno : EIO;
      return HPDF_FILE_IO_ERROR;
    }
    if (HPDF_STATUS st = hpdf.HPDF_Stream_Write(out, buf, HPDF_UINT(r)); st != HPDF_OK) return st;
    at += r, len -= r;
  }
  return HPDF_OK;
}

// Whether an object inside a page's dictionary is written the same wherever it stands: names,
// numbers, references and what holds only those. A text would be enciphered with its object's
// key when the document is written, so a page that holds one keeps its dictionary.
bool plain(void* obj) {
  auto* h = static_cast<HPDF_Obj_Header*>(obj);
  if (!obj) return false;
  if (h->obj_class == HPDF_OCLASS_PROXY || (h->obj_id & HPDF_OTYPE_INDIRECT)) return true;
  switch (h->obj_class & HPDF_OCLASS_ANY) {
    case HPDF_OCLASS_STRING:
    case HPDF_OCLASS_BINARY:
      return false;
    case HPDF_OCLASS_DICT: {
      auto d = static_cast<HPDF_Dict>(obj);
      if (d->stream || d->before_write_fn || d->write_fn || d->after_write_fn) return false;
      for (HPDF_UINT i = 0; i < d->list->count; i++)
        if (!plain(static_cast<HPDF_DictElement>(hpdf.HPDF_List_ItemAt(d->list, i))->value))
          return false;
      return true;
    }
    case HPDF_OCLASS_ARRAY: {
      auto a = static_cast<HPDF_Array>(obj);
      for (HPDF_UINT i = 0; i < a->list->count; i++)
        if (!plain(hpdf.HPDF_List_ItemAt(a->list, i))) return false;
      return true;
    }
    default:
      return true;
  }
}

HPDF_STATUS appendout(HPDF_Stream s, const HPDF_BYTE* b, HPDF_UINT n) {
  static_cast<std::string*>(s->attr)->append(reinterpret_cast<const char*>(b), n);
  return HPDF_OK;
}

// Writes a frozen page's entries back from the spool, between the "<<" and ">>" libharu writes.
HPDF_STATUS thawwrite(HPDF_Dict page, HPDF_Stream out) {
  PDF* p = static_cast<PDF*>(page->error->user_data);
  HPDF_UINT32 id = page->header.obj_id & 0x00FFFFFF;
  auto it = std::lower_bound(p->frozen.begin(), p->frozen.end(), id,
                             [](const PDF::Frozen& f, HPDF_UINT32 v) { return f.id < v; });
  if (it == p->frozen.end() || it->id != id) return HPDF_INVALID_OBJECT;
  return spoolcopy(p, it->at, it->len, out);
}

// Writes an ended page's dictionary entries to the spool as libharu would write them and lets
// them go: a page in memory then holds little more than its object number. A page that holds
// anything written differently later (a text, a stream) keeps its entries.
void freezepage(PDF* p, HPDF_Page page) {
  if (page->write_fn || page->stream || p->spoolbad) return;
  for (HPDF_UINT i = 0; i < page->list->count; i++)
    if (!plain(static_cast<HPDF_DictElement>(hpdf.HPDF_List_ItemAt(page->list, i))->value)) return;
  std::string bytes;
  HPDF_Stream s = hpdf.HPDF_CallbackWriter_New(p->doc->mmgr, appendout, &bytes);
  if (!s) return;
  HPDF_STATUS st = HPDF_OK;
  for (HPDF_UINT i = 0; st == HPDF_OK && i < page->list->count; i++) {
    auto e = static_cast<HPDF_DictElement>(hpdf.HPDF_List_ItemAt(page->list, i));
    if (static_cast<HPDF_Obj_Header*>(e->value)->obj_id & HPDF_OTYPE_HIDDEN) continue;
    st = hpdf.HPDF_Stream_WriteEscapeName(s, e->key);
    if (st == HPDF_OK) st = hpdf.HPDF_Stream_WriteStr(s, " ");
    if (st == HPDF_OK) st = hpdf.HPDF_Obj_Write(e->value, s, nullptr);
    if (st == HPDF_OK) st = hpdf.HPDF_Stream_WriteStr(s, "\012");
  }
  hpdf.HPDF_Stream_Free(s);
  if (st != HPDF_OK) return;
  int64_t at = spoolwrite(p, {{reinterpret_cast<const HPDF_BYTE*>(bytes.data()), HPDF_UINT(bytes.size())}});
  if (at < 0) return;
  HPDF_UINT32 id = page->header.obj_id & 0x00FFFFFF;
  auto it = std::upper_bound(p->frozen.begin(), p->frozen.end(), id,
                             [](HPDF_UINT32 v, const PDF::Frozen& f) { return v < f.id; });
  p->frozen.insert(it, {id, HPDF_UINT(bytes.size()), at});
  while (page->list->count) {
    auto e = static_cast<HPDF_DictElement>(hpdf.HPDF_List_ItemAt(page->list, 0));
    hpdf.HPDF_Dict_RemoveElement(page, e->key);
  }
  // The resources these pointed into are gone with the entries.
  auto* attr = static_cast<HPDF_PageAttr>(page->attr);
  attr->fonts = attr->xobjects = attr->ext_gstates = nullptr;
  page->write_fn = thawwrite;
  // What else an ended page holds and nothing asks of it again: its list of entries, now empty,
  // and its graphics state (a page is finished with no saved state open, and libharu looks at
  // the state of a page it writes only when one is). The text's dictionary keeps its length in
  // a list of its own size, not of libharu's 20 entries.
  hpdf.HPDF_List_Clear(page->list);
  if (attr->gstate) attr->gstate = hpdf.HPDF_GState_Free(page->mmgr, attr->gstate);
  HPDF_List items = attr->contents->list;
  if (items->count && items->count < items->block_siz) {
    size_t bytes = sizeof(void*) * items->count;
    if (auto fit = static_cast<void**>(hpdf.HPDF_GetMem(items->mmgr, HPDF_UINT(bytes)))) {
      memcpy(fit, items->obj, bytes);
      hpdf.HPDF_FreeMem(items->mmgr, items->obj);
      items->obj = fit;
      items->block_siz = items->count;
    }
  }
}

// Writes a page's text to the spool and puts a stream that reads it back in place of the page's
// text, then the page's dictionary; false when the page keeps its text.
bool writepage(PDF* p, HPDF_Page page, const Pieces& text, bool packed);

// A stream of libharu's that reads back len bytes of file from at.
HPDF_Stream readback(PDF* p, FILE* file, int64_t at, HPDF_UINT len) {
  HPDF_Stream r = hpdf.HPDF_CallbackReader_New(p->doc->mmgr, spoolread, spoolseek, spooltell,
                                               spoolsize, nullptr);
  if (!r) return nullptr;
  p->spoolpages.push_back({p, at, len, 0, file});
  r->attr = &p->spoolpages.back();
  r->size = len;
  return r;
}

bool spoolpage(PDF* p, HPDF_Page page, const Pieces& text) {
  if (p->direct) return writepage(p, page, text, false);
  if (p->spoolbad || !spoolopen(p)) return false;
  int64_t at = spoolwrite(p, text);
  if (at < 0) return false;
  HPDF_Stream r = readback(p, p->spool, at, HPDF_UINT(p->spooled - at));
  if (!r) return false;
  auto* attr = static_cast<HPDF_PageAttr>(page->attr);
  hpdf.HPDF_Stream_Free(attr->stream);
  attr->contents->stream = attr->stream = r;
  freezepage(p, page);
  return true;
}

// ---- pages written as they end ----

// The one entry that stands in libharu's table for every number of an object of ours.
HPDF_XrefEntry_Rec placed = {'n', 0, 0, nullptr};

HPDF_STATUS tospool(HPDF_Stream s, const HPDF_BYTE* b, HPDF_UINT n) {
  return spoolwrite(static_cast<PDF*>(s->attr), {{b, n}}) < 0 ? HPDF_FILE_IO_ERROR : HPDF_OK;
}

bool spoolstr(PDF* p, const char* text) {
  return spoolwrite(p, {{reinterpret_cast<const HPDF_BYTE*>(text), HPDF_UINT(strlen(text))}}) >= 0;
}

// A new number in libharu's table for an object of ours; 0 when the table is full.
HPDF_UINT32 placenew(PDF* p) {
  HPDF_Xref x = p->doc->xref;
  if (x->entries->count >= HPDF_LIMIT_MAX_XREF_ELEMENT ||
      hpdf.HPDF_List_Add(x->entries, &placed) != HPDF_OK)
    return 0;
  return x->start_offset + x->entries->count - 1;
}

// An object of libharu's, written, becomes ours: its entry goes, its number stays.
void place(PDF* p, HPDF_UINT32 id) {
  HPDF_Xref x = p->doc->xref;
  void*& slot = x->entries->obj[id - x->start_offset];
  hpdf.HPDF_FreeMem(x->mmgr, slot);
  slot = &placed;
}

constexpr HPDF_UINT32 ID_MASK = 0x00FFFFFF;

HPDF_UINT32 idof(const void* obj) { return static_cast<const HPDF_Obj_Header*>(obj)->obj_id & ID_MASK; }

// What an entry of a dictionary or an array holds, past libharu's proxy for an object of its own.
void* target(void* item) {
  auto* h = static_cast<HPDF_Obj_Header*>(item);
  return h && h->obj_class == HPDF_OCLASS_PROXY ? static_cast<HPDF_Proxy>(item)->obj : item;
}

// Writes a finished page to the spool as it will stand in the document: its dictionary under
// its node of the page tree, its text (packed by the thread, or as drawn) and the text's length.
// libharu then lets the page go, from its parent, its list of pages and its table; annotations
// that name the page keep its number. False (the spool noted bad) when the page cannot be
// written; the page then stays with libharu and the document is not written.
bool writepage(PDF* p, HPDF_Page page, const Pieces& text, bool packed) {
  bool ok = !p->spoolbad;
  if (ok) spoolopen(p);  // without a file the pages wait in memory
  auto* attr = static_cast<HPDF_PageAttr>(page->attr);
  HPDF_Dict contents = attr->contents;
  void* length = contents ? hpdf.HPDF_Dict_GetItem(contents, "Length", HPDF_OCLASS_NUMBER) : nullptr;
  HPDF_UINT32 id = idof(page);
  auto rec = std::lower_bound(p->pages.begin(), p->pages.end(), id,
                              [](const PDF::PageRec& r, HPDF_UINT32 v) { return r.id[0] < v; });
  ok = ok && length && rec != p->pages.end() && rec->id[0] == id && idof(contents) > id &&
       idof(length) > idof(contents);
  size_t k = size_t(rec - p->pages.begin());
  while (ok && p->nodes.size() <= k / PAGES_PER_NODE) {
    HPDF_UINT32 node = placenew(p);
    if (!node) ok = false;
    else p->nodes.push_back({node | HPDF_OTYPE_INDIRECT, 0, HPDF_OCLASS_DICT});
  }
  ok = ok && hpdf.HPDF_Dict_Add(page, "Parent", &p->nodes[k / PAGES_PER_NODE]) == HPDF_OK;
  if (ok) {
    if (auto annots = static_cast<HPDF_Array>(hpdf.HPDF_Dict_GetItem(page, "Annots", HPDF_OCLASS_ARRAY))) {
      HPDF_Obj_Header* self = nullptr;
      for (HPDF_UINT i = 0; ok && i < annots->list->count; i++) {
        auto annot = static_cast<HPDF_Dict>(target(hpdf.HPDF_List_ItemAt(annots->list, i)));
        if ((annot->header.obj_class & HPDF_OCLASS_ANY) != HPDF_OCLASS_DICT ||
            !hpdf.HPDF_Dict_GetItem(annot, "P", HPDF_OCLASS_DICT))
          continue;
        if (!self) self = &p->refs.emplace_back(HPDF_Obj_Header{id | HPDF_OTYPE_INDIRECT, 0, HPDF_OCLASS_DICT});
        ok = hpdf.HPDF_Dict_Add(annot, "P", self) == HPDF_OK;
      }
    }
  }
  if (ok && !p->spoolout) p->spoolout = hpdf.HPDF_CallbackWriter_New(p->doc->mmgr, tospool, p);
  char head[128];
  int64_t at = p->spooled;
  if (ok) {
    snprintf(head, sizeof head, "%u 0 obj\012", unsigned(id));
    ok = p->spoolout && spoolstr(p, head) &&
         hpdf.HPDF_Obj_WriteValue(page, p->spoolout, nullptr) == HPDF_OK &&
         spoolstr(p, "\012endobj\012") && !p->haru;
  }
  int64_t textat = p->spooled;
  size_t size = 0;
  for (const auto& piece : text) size += piece.second;
  if (ok) {
    snprintf(head, sizeof head, "%u 0 obj\012<<\012/Length %u 0 R\012%s>>\012stream\015\012",
             unsigned(idof(contents)), unsigned(idof(length)), packed ? "/Filter /FlateDecode\012" : "");
    ok = spoolstr(p, head) && spoolwrite(p, text) >= 0 && spoolstr(p, "\015\012endstream\012endobj\012");
  }
  int64_t lengthat = p->spooled;
  if (ok) {
    snprintf(head, sizeof head, "%u 0 obj\012%zu\012endobj\012", unsigned(idof(length)), size);
    ok = spoolstr(p, head);
  }
  if (!ok) {
    if (!p->spoolbad) p->spoolbad = true, p->spoolerr = p->spoolerr ? p->spoolerr : EIO;
    return false;
  }
  *rec = {at, {id, idof(contents), idof(length)}, {HPDF_UINT32(textat - at), HPDF_UINT32(lengthat - textat)}};
  HPDF_Doc d = p->doc;
  if (auto kids = static_cast<HPDF_Array>(hpdf.HPDF_Dict_GetItem(attr->parent, "Kids", HPDF_OCLASS_ARRAY))) {
    for (HPDF_UINT i = kids->list->count; i-- > 0;) {
      void* item = hpdf.HPDF_List_ItemAt(kids->list, i);
      if (target(item) != page) continue;
      hpdf.HPDF_List_RemoveByIndex(kids->list, i);
      if (item != page) hpdf.HPDF_Obj_ForceFree(d->mmgr, item);
      break;
    }
  }
  hpdf.HPDF_List_Remove(d->page_list, page);
  if (d->cur_page == page) d->cur_page = nullptr;
  if (attr->parent == d->cur_pages && d->cur_page_num) d->cur_page_num--;
  hpdf.HPDF_ResetError(d);  // what the look-ups above noted of entries not there
  // libharu's table grows by a block of 1,024 entries, copying itself each time: past some
  // pages it grows by a quarter of itself.
  HPDF_List table = d->xref->entries;
  table->items_per_block = std::max(table->items_per_block, table->count / 4);
  place(p, id);
  place(p, idof(contents));
  place(p, idof(length));
  hpdf.HPDF_Obj_ForceFree(d->mmgr, page);
  hpdf.HPDF_Obj_ForceFree(d->mmgr, contents);
  hpdf.HPDF_Obj_ForceFree(d->mmgr, length);
  return true;
}

// The pieces of a stream in memory: a page's text, a picture's pixels.
Pieces membytes(HPDF_Stream s) {
  Pieces text;
  HPDF_UINT n = hpdf.HPDF_MemStream_GetBufCount(s);
  for (HPDF_UINT i = 0; i < n; i++) {
    HPDF_UINT len = 0;
    HPDF_BYTE* b = hpdf.HPDF_MemStream_GetBufPtr(s, i, &len);
    if (b && len) text.emplace_back(b, len);
  }
  return text;
}

Pieces pagetext(HPDF_Page page) { return membytes(static_cast<HPDF_PageAttr>(page->attr)->stream); }

// Whether the page that ends is finished: its text in memory and nothing left open that libharu
// would close into it when written (a path or a saved state). A page left open keeps its text.
bool finished(PDF* p) {
  auto* attr = static_cast<HPDF_PageAttr>(p->page->attr);
  HPDF_Dict contents = attr->contents;
  return contents && attr->stream && contents->stream == attr->stream &&
         attr->stream->type == HPDF_STREAM_MEMORY && !contents->write_fn &&
         attr->gmode == HPDF_GMODE_PAGE_DESCRIPTION && !(attr->gstate && attr->gstate->prev);
}

// Whether the finished page can be packed: its text deflated at the level its document was
// given, kept instead of the text. Otherwise it goes to the spool as it is, and libharu deflates
// it, when its document asks for that, as it writes it.
bool packable(PDF* p) {
  auto* attr = static_cast<HPDF_PageAttr>(p->page->attr);
  return p->pagelevel > 0 && (attr->contents->filter & HPDF_STREAM_FILTER_FLATE_DECODE);
}

// Deflates a page's text; on the packer thread, so it touches neither libharu nor the document.
void deflatepage(PDF::Pack& k) {
  z_stream z{};
  if (zl.deflateInit_(&z, k.level, ZLIB_VERSION, int(sizeof z)) != Z_OK) return;
  size_t total = 0;
  for (const auto& b : k.text) total += b.second;
  bool ok = true;
  try {
    k.packed.resize(total / 4 + 256);
    size_t at = 0;
    for (size_t i = 0; ok && i <= k.text.size(); i++) {
      bool last = i == k.text.size();
      z.next_in = last ? nullptr : const_cast<HPDF_BYTE*>(k.text[i].first);
      z.avail_in = last ? 0 : k.text[i].second;
      int st;
      do {
        if (at == k.packed.size()) k.packed.resize(at * 2);
        z.next_out = k.packed.data() + at;
        z.avail_out = uInt(k.packed.size() - at);
        st = zl.deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
        at = k.packed.size() - z.avail_out;
        if (st == Z_STREAM_ERROR) ok = false;
      } while (ok && (z.avail_out == 0 || (last && st != Z_STREAM_END)));
    }
    k.packed.resize(at);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  zl.deflateEnd(&z);
  k.ok = ok;
}

constexpr size_t PACK_BATCH = 16;
// Pages handed to the thread and not yet taken back, past which the page that ends waits for
// them: pages drawn faster than they are packed would otherwise pile up in memory.
constexpr size_t PACK_LAG = 256;

void packloop(PDF* p) {
  std::unique_lock<std::mutex> lock(p->packmu);
  for (;;) {
    p->packwork.wait(lock, [p] {
      return p->packstop || p->topack.size() >= PACK_BATCH || (p->packwait && !p->topack.empty());
    });
    if (p->topack.empty()) return;
    while (!p->topack.empty()) {
      std::unique_ptr<PDF::Pack> k = std::move(p->topack.front());
      p->topack.pop_front();
      lock.unlock();
      deflatepage(*k);
      lock.lock();
      p->packed.push_back(std::move(k));
    }
    if (p->packwait) p->packdone.notify_one();
  }
}

// The map from the codes of a Unicode font's text to Unicode, for readers that take text out
// of the document: the codes are the characters' own 16-bit units, so the map is the identity
// of the basic plane, the surrogates left out, in blocks of 100 ranges at most as the format
// asks. libharu's own map names CID ranges, which a ToUnicode map cannot hold.
const std::string& unicodemap() {
  static const std::string map = [] {
    std::string m =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<int> rows;
    for (int hi = 0; hi < 256; hi++)
      if (hi < 0xD8 || hi > 0xDF) rows.push_back(hi);
    for (size_t at = 0; at < rows.size(); at += 100) {
      size_t n = std::min<size_t>(100, rows.size() - at);
      m += std::to_string(n) + " beginbfrange\n";
      char line[32];
      for (size_t i = at; i < at + n; i++) {
        snprintf(line, sizeof line, "<%02X00> <%02XFF> <%02X00>\n", rows[i], rows[i], rows[i]);
        m += line;
      }
      m += "endbfrange\n";
    }
    m += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return m;
  }();
  return map;
}

}  // namespace

// Puts the map in place of libharu's in every Unicode font of the document.
void putunicode(PDF* p) {
  for (const KitFont& f : p->fonts) {
    if (!f.font || f.mode == FM_BYTES || f.mode == FM_UBYTES) continue;
    auto cmap = static_cast<HPDF_Dict>(hpdf.HPDF_Dict_GetItem(f.font, "ToUnicode",
                                                              HPDF_OCLASS_DICT));
    p->haru = p->harudetail = 0;
    hpdf.HPDF_ResetError(p->doc);
    if (!cmap || !cmap->stream) continue;
    const std::string& m = unicodemap();
    HPDF_Stream s = hpdf.HPDF_MemStream_New(p->doc->mmgr, HPDF_UINT(m.size()));
    if (!s) continue;
    if (streamwrite(s, m.data(), m.size()) != HPDF_OK) {
      hpdf.HPDF_Stream_Free(s);
      continue;
    }
    hpdf.HPDF_Stream_Free(cmap->stream);
    cmap->stream = s;
    // The map's dictionary names it as the map itself does.
    auto info = static_cast<HPDF_Dict>(hpdf.HPDF_Dict_GetItem(cmap, "CIDSystemInfo", HPDF_OCLASS_DICT));
    if (HPDF_String o = info ? hpdf.HPDF_String_New(p->doc->mmgr, "UCS", nullptr) : nullptr)
      hpdf.HPDF_Dict_Add(info, "Ordering", o);
    hpdf.HPDF_Dict_AddName(cmap, "CMapName", "Adobe-Identity-UCS");
    p->haru = p->harudetail = 0;
    hpdf.HPDF_ResetError(p->doc);
  }
}


// Hands the page that ends to the packer thread, started with the first page it packs; a page
// that is not packed goes to the spool at once.
void packpage(PDF* p) {
  // A page written as it ends closes what it leaves open, as libharu would when writing it.
  if (p->direct && p->page->before_write_fn) p->page->before_write_fn(p->page);
  if (!finished(p)) {
    if (p->direct && !p->spoolbad) p->spoolbad = true, p->spoolerr = EIO;
    return;
  }
  if (!packable(p) || !zready()) {
    spoolpage(p, p->page, pagetext(p->page));
    return;
  }
  if (!p->packer.joinable()) {
    p->packstop = false;
    // The packer starts with the termination signals held and keeps them so: one sent to the
    // process goes to the thread that runs the report, and waits while that thread holds them
    // (a file it is making and registering for the clean-up), never ending the run meanwhile
    // from here.
    sigset_t term, old;
    sigemptyset(&term);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) sigaddset(&term, sig);
    pthread_sigmask(SIG_BLOCK, &term, &old);
    try {
      p->packer = std::thread(packloop, p);
    } catch (const std::system_error&) {
      pthread_sigmask(SIG_SETMASK, &old, nullptr);
      spoolpage(p, p->page, pagetext(p->page));
      return;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  auto k = std::make_unique<PDF::Pack>();
  k->page = p->page;
  k->level = p->pagelevel;
  k->ok = false;
  k->text = pagetext(p->page);
  std::lock_guard<std::mutex> lock(p->packmu);
  p->topack.push_back(std::move(k));
  p->packing++;
  if (p->topack.size() == PACK_BATCH) p->packwork.notify_one();
}

namespace {

// Puts a packed page's text in place of its text, in the spool or, without one, in memory; a
// page the thread could not pack goes to the spool as it is.
void unpack(PDF* p, PDF::Pack& k) {
  if (!k.ok) {
    spoolpage(p, k.page, k.text);
    return;
  }
  if (p->direct) {
    writepage(p, k.page, {{k.packed.data(), HPDF_UINT(k.packed.size())}}, true);
    return;
  }
  auto* attr = static_cast<HPDF_PageAttr>(k.page->attr);
  HPDF_Dict contents = attr->contents;
  if (!spoolpage(p, k.page, {{k.packed.data(), HPDF_UINT(k.packed.size())}})) {
    // One block of the packed size: a page packs to less than a block of libharu's own size.
    HPDF_UINT size = k.packed.empty() ? 1 : HPDF_UINT(k.packed.size());
    HPDF_Stream packed = hpdf.HPDF_MemStream_New(p->doc->mmgr, size);
    if (!packed) return;
    if (streamwrite(packed, k.packed.data(), k.packed.size()) != HPDF_OK) {
      hpdf.HPDF_Stream_Free(packed);
      return;
    }
    hpdf.HPDF_Stream_Free(attr->stream);
    contents->stream = attr->stream = packed;
  }
  // Written as it stands: libharu names only the filters it applies itself, so the dictionary
  // names this one as it is written.
  contents->filter = HPDF_STREAM_FILTER_NONE;
  contents->write_fn = [](HPDF_Dict, HPDF_Stream out) {
    return hpdf.HPDF_Stream_WriteStr(out, "/Filter /FlateDecode\012");
  };
}

}  // namespace

// Takes back the pages the thread has packed; with all, waits for every page handed to it.
// Without a document (one dropped unwritten) the pages are only let go.
void takepacked(PDF* p, bool all) {
  if (!p->packer.joinable()) return;
  std::deque<std::unique_ptr<PDF::Pack>> done;
  {
    std::unique_lock<std::mutex> lock(p->packmu);
    if (p->packing >= PACK_LAG) all = true;
    if (all) {
      p->packwait = true;
      p->packwork.notify_one();
      p->packdone.wait(lock, [p] { return p->packed.size() == p->packing; });
      p->packwait = false;
    }
    done.swap(p->packed);
    p->packing -= done.size();
  }
  if (p->doc)
    for (auto& k : done) unpack(p, *k);
}


void spoolimage(PDF* p, HPDF_Image image) {
  HPDF_Dict mask = static_cast<HPDF_Dict>(hpdf.HPDF_Dict_GetItem(image, "SMask", HPDF_OCLASS_DICT));
  p->haru = p->harudetail = 0;  // what the look-up noted of a picture without a mask
  hpdf.HPDF_ResetError(p->doc);
  for (HPDF_Dict d : {image, mask}) {
    if (!d || !d->stream || d->stream->type != HPDF_STREAM_MEMORY) continue;
    if (!p->pictures && !(p->pictures = ostempanon("zelpdfpix", "w+b"))) return;
    // The bytes go as they are: libharu deflates them, as it would have, when it writes them.
    // A picture that cannot be kept there stays in memory.
    const off_t at = fflush(p->pictures) == 0 ? ftello(p->pictures) : -1;
    if (at < 0) return;
    int64_t len = 0;
    for (const auto& [b, n] : membytes(d->stream)) {
      if (fwrite(b, 1, n, p->pictures) != n) return;
      len += n;
    }
    if (fflush(p->pictures) != 0) return;
    if (HPDF_Stream r = readback(p, p->pictures, at, HPDF_UINT(len))) {
      hpdf.HPDF_Stream_Free(d->stream);
      d->stream = r;
    }
  }
}

void stoppacker(PDF* p) {
  if (!p->packer.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(p->packmu);
    p->topack.clear();
    p->packstop = true;
    p->packwork.notify_one();
  }
  p->packer.join();
  p->topack.clear();
  p->packed.clear();
  p->packing = 0;
}


void spoolclose(PDF* p) {
  if (p->spool) fclose(p->spool);
  p->spool = nullptr;
  p->spooled = 0;
  if (p->pictures) fclose(p->pictures);
  p->pictures = nullptr;
  p->spoolpages.clear();
  p->frozen.clear();
  std::string().swap(p->memspool);
  p->nodes.clear();
  p->refs.clear();
  p->ghosts.clear();
  p->direct = false;
  p->nospool = p->spoolbad = false;
  p->spoolerr = 0;
}

void unplace(PDF* p) {
  if (!p->doc) return;
  if (p->spoolout) hpdf.HPDF_Stream_Free(p->spoolout);
  p->spoolout = nullptr;
  for (HPDF_Xref x = p->doc->xref; x; x = x->prev) {
    HPDF_List l = x->entries;
    HPDF_UINT n = 0;
    for (HPDF_UINT i = 0; i < l->count; i++)
      if (l->obj[i] != &placed) l->obj[n++] = l->obj[i];
    l->count = n;
  }
}

bool writesdirect(PDF* p) {
  return p->fast && p->userpw.empty() && p->masterpw.empty() && !p->doc->xref->prev &&
         p->doc->xref->start_offset == 0;
}

HPDF_Page pagefor(PDF* p, size_t k) {
  if (k >= p->pages.size()) return nullptr;
  if (!p->direct) return static_cast<HPDF_Page>(hpdf.HPDF_List_ItemAt(p->doc->page_list, HPDF_UINT(k)));
  // A written page is named by a stand-in that carries its number, made once for the
  // bookmarks that follow one another on a page.
  HPDF_UINT32 id = p->pages[k].id[0];
  if (p->ghosts.empty() || idof(&p->ghosts.back().dict) != id) {
    PDF::Ghost& g = p->ghosts.emplace_back();
    g.dict.header.obj_id = id | HPDF_OTYPE_INDIRECT;
    g.dict.header.obj_class = HPDF_OCLASS_DICT | HPDF_OSUBCLASS_PAGE;
    g.dict.mmgr = p->doc->mmgr;
    g.dict.error = &p->doc->error;
    g.dict.attr = &g.attr;
    g.attr.xref = p->doc->xref;
  }
  return &p->ghosts.back().dict;
}

namespace {

// The document whose pages were written as they ended: the header, the spool with the pages,
// libharu's own objects (its root of the page tree holding our nodes), the nodes, and the
// table of offsets that puts libharu's numbers and ours together.
bool writedirect(PDF* p) {
  HPDF_Doc d = p->doc;
  HPDF_Stream s = d->stream;
  HPDF_Xref x = d->xref;
  char line[128];
  auto put = [&](const char* text) {
    return hpdf.HPDF_Stream_Write(s, reinterpret_cast<const HPDF_BYTE*>(text), HPDF_UINT(strlen(text))) == HPDF_OK;
  };
  auto ref = [&](HPDF_UINT32 id) {
    snprintf(line, sizeof line, "%u 0 R ", unsigned(id));
    return put(line);
  };
  snprintf(line, sizeof line, "%%PDF-1.%d\012%%\267\276\255\252\012", 2 + int(d->pdf_version));
  if (!put(line)) return false;
  const int64_t base = p->written;
  for (int64_t at = 0; at < p->spooled; at += OUT_CHUNK)
    if (spoolcopy(p, at, std::min<int64_t>(OUT_CHUNK, p->spooled - at), s) != HPDF_OK) return false;
  for (const PDF::PageRec& r : p->pages)
    if (r.at < 0) return errno = EIO, false;
  // libharu's objects, at offsets its table holds (of 32 bits).
  for (HPDF_UINT i = 1; i < x->entries->count; i++) {
    auto e = static_cast<HPDF_XrefEntry>(x->entries->obj[i]);
    if (e == &placed || !e->obj) continue;
    if (p->written > int64_t(UINT32_MAX)) return errno = EFBIG, false;
    e->byte_offset = HPDF_UINT(p->written);
    snprintf(line, sizeof line, "%u 0 obj\012", unsigned(i));
    if (!put(line)) return false;
    if (e->obj == d->root_pages) {
      if (!put("<<\012/Type /Pages\012/Kids [ ")) return false;
      for (const HPDF_Obj_Header& n : p->nodes)
        if (!ref(n.obj_id & ID_MASK)) return false;
      snprintf(line, sizeof line, "]\012/Count %zu\012>>", p->pages.size());
      if (!put(line)) return false;
    } else if (hpdf.HPDF_Obj_WriteValue(e->obj, s, nullptr) != HPDF_OK) {
      return false;
    }
    if (!put("\012endobj\012")) return false;
  }
  std::vector<int64_t> nodeat;
  for (size_t n = 0; n < p->nodes.size(); n++) {
    nodeat.push_back(p->written);
    size_t first = n * PAGES_PER_NODE, end = std::min(p->pages.size(), first + PAGES_PER_NODE);
    snprintf(line, sizeof line, "%u 0 obj\012<<\012/Type /Pages\012/Parent %u 0 R\012/Kids [ ",
             unsigned(p->nodes[n].obj_id & ID_MASK), unsigned(idof(d->root_pages)));
    if (!put(line)) return false;
    for (size_t k = first; k < end; k++)
      if (!ref(p->pages[k].id[0])) return false;
    snprintf(line, sizeof line, "]\012/Count %zu\012>>\012endobj\012", end - first);
    if (!put(line)) return false;
  }
  // The table: our numbers come in the order of the pages (each page's three in turn) and of
  // the nodes, both rising.
  const int64_t xrefat = p->written;
  snprintf(line, sizeof line, "xref\0120 %u\0120000000000 65535 f\015\012", unsigned(x->entries->count));
  if (!put(line)) return false;
  size_t page = 0, node = 0;
  int part = 0;
  for (HPDF_UINT i = 1; i < x->entries->count; i++) {
    auto e = static_cast<HPDF_XrefEntry>(x->entries->obj[i]);
    int64_t at;
    if (e != &placed) {
      at = e->byte_offset;
    } else if (page < p->pages.size() && p->pages[page].id[part] == i) {
      const PDF::PageRec& r = p->pages[page];
      at = base + r.at + (part > 0 ? r.len[0] : 0) + (part > 1 ? r.len[1] : 0);
      if (++part == 3) part = 0, page++;
    } else if (node < p->nodes.size() && (p->nodes[node].obj_id & ID_MASK) == i) {
      at = nodeat[node++];
    } else {
      return errno = EIO, false;
    }
    if (at > 9999999999) return errno = EFBIG, false;
    snprintf(line, sizeof line, "%010lld %05u %c\015\012", static_cast<long long>(at),
             unsigned(e == &placed ? 0 : e->gen_no), e == &placed ? 'n' : e->entry_typ);
    if (!put(line)) return false;
  }
  snprintf(line, sizeof line, "trailer\012<<\012/Root %u 0 R\012", unsigned(idof(d->catalog)));
  if (!put(line)) return false;
  if (d->info) {
    snprintf(line, sizeof line, "/Info %u 0 R\012", unsigned(idof(d->info)));
    if (!put(line)) return false;
  }
  snprintf(line, sizeof line, "/Size %u\012>>\012startxref\012%lld\012%%%%EOF\012",
           unsigned(x->entries->count), static_cast<long long>(xrefat));
  return put(line);
}

}  // namespace

bool savefast(PDF* p, int* err) {
  // The document goes straight to the file, not through a copy in memory; what the file could
  // not take is known here, not only when it is closed.
  if (p->doc->stream) hpdf.HPDF_Stream_Free(p->doc->stream);
  p->doc->stream = hpdf.HPDF_CallbackWriter_New(p->doc->mmgr, writefp, p);
  if (p->spool && fflush(p->spool) != 0 && !p->spoolbad) p->spoolbad = true, p->spoolerr = errno;
  errno = 0;
  p->out.clear();
  p->out.reserve(OUT_CHUNK);
  p->written = 0;
  bool written = p->doc->stream && !p->spoolbad &&
                 (p->direct ? writedirect(p) : hpdf.HPDF_SaveToStream(p->doc) == HPDF_OK) &&
                 !p->haru && !p->spoolbad && flushout(p) && fflush(p->fp) == 0;
  *err = p->spoolbad ? p->spoolerr : errno;
  std::string().swap(p->out);
  return written;
}

namespace {
// The libharu the fast paths were written for, and the version the check was told to take for
// the library's (tests).
constexpr const char* WRITTEN_FOR = "2.3.0";
const char* takenas = nullptr;
}  // namespace

bool harufast() {
  // The records the fast paths touch are laid out as the headers built against say: those
  // headers and the library loaded must both be the version the paths were written for.
  const char* v = takenas ? takenas : hpdf.HPDF_GetVersion();
  return HPDF_VERSION_ID == 20300 && v && strcmp(v, WRITTEN_FOR) == 0;
}

void harufastas(const char* version) { takenas = version; }
