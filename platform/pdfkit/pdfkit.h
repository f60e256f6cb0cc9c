// The PDF writer kit: documents, pages, fonts, text and simple graphics, called by name with
// named parameters and values. Every call returns its result; a failure returns -1 (a handle or
// a status) and, when the document was made with an error handler, calls it once libharu has
// returned, so that a handler that does not return never leaves a libharu frame half done.
//
// Text handed to the kit is narrow: names, file names, information values and link targets
// in UTF-8; shown text in the bytes of the font's encoding (PDF_show), or as counted 16-bit
// units in host order for fonts with the encoding "unicode" and the UCS-2 CMaps (PDF_show2).
#pragma once
#include <cstdio>

struct PDF;

// Error kinds given to the handler; 11 is a warning the caller may ignore.
enum PdfErrorKind {
  PDF_MemoryError = 1, PDF_IOError = 2, PDF_RuntimeError = 3, PDF_ValueError = 9,
  PDF_SystemError = 10, PDF_NonfatalError = 11
};
using PdfErrorHandler = void (*)(PDF* p, int kind, const char* text);

// A document object; opaque comes back through PDF_get_opaque. Null when out of memory.
PDF* PDF_new2(PdfErrorHandler handler, void* opaque);
void* PDF_get_opaque(PDF* p);
// Frees the object and everything it holds; a document still open is dropped unwritten.
void PDF_delete(PDF* p);
// The last failure: its kind (0 none) and text.
int PDF_get_errnum(PDF* p);
const char* PDF_get_errmsg(PDF* p);

// Parameters: "compatibility" ("1.3", "1.4", "1.5"), "SearchPath" (font folders separated by
// ';' or ':'), "resourcefile" (lines "name=font file"), "fontwarning" ("true": a font that
// cannot be loaded is an error; "false": findfont only returns -1), "autosubsetting",
// "tracefile" and "debug" ("t" writes a line per call to the trace file). Document options, applied
// when the document is written: "masterpassword", "userpassword" (never traced), "permissions"
// (blank-separated "noprint", "nomodify", "nocopy", "noannots", "noforms", "noaccessible",
// "noassemble", "nohiresprint"), "hidetoolbar", "hidemenubar", "hidewindowui", "fitwindow",
// "centerwindow", "displaydoctitle" ("true"/"false"), "nonfullscreenpagemode" ("usethumbs",
// "useoutlines"), "direction" ("r2l") and "openaction" ("type=fitwindow", "type=fixed left=x
// top=y zoom=z", "type=fitwidth top=y", "type=fitheight left=x", "type=fitrect left= top=
// right= bottom=", "type=fitvisible", "type=fitvisiblewidth top=y", "type=fitvisibleheight
// left=x") on the first page, "openmode" ("none", "bookmarks", "thumbnails", "fullscreen").
// "transition" ("replace", "glitter", "dissolve", "wipe", "box", "blinds", "split") acts on the
// page open and every page after it. "bookmarkdest" ("type=fixed page=n top=y") is the
// destination of the bookmarks added after it.
int PDF_set_parameter(PDF* p, const char* key, const char* value);
// Values: "compress" (0 off, 1-9 on), "subsetlimit", "subsetminsize", "duration" (seconds
// each page is shown, from the page open on; 0 until the reader turns it), and on a page
// "horizscaling" (the width, in percent above 0, at which the texts shown from then on are
// drawn, 100 their own) and "charspacing" (points added after each character shown from then
// on, 0 none); the text position moves on by the width drawn.
int PDF_set_value(PDF* p, const char* key, double value);
// "font" and "fontsize" (current selection), "textx" and "texty" (current text position),
// "imagewidth" and "imageheight" (in pixels, of the image handle given as the modifier),
// "tempfail" (the error number of the last failure of the file in the temporary folder that
// keeps the finished pages until the document is written, 0 none).
double PDF_get_value(PDF* p, const char* key, double modifier);
// Document information: the standard keys and any other key of the information dictionary.
int PDF_set_info(PDF* p, const char* key, const char* value);
// Standard document information entry i (0 up) that PDF_set_info writes into the document's own
// field of that name (the names are case-sensitive; any other key is an entry of its own), or
// null past the last.
const char* PDF_info_standard(int i);

// The document is written to fp (left open) by PDF_close; name, when given, is the file's name
// that a failure to write it gives.
int PDF_open_fp(PDF* p, FILE* fp, const char* name = nullptr);
int PDF_close(PDF* p);
int PDF_begin_page(PDF* p, double width, double height);
int PDF_end_page(PDF* p);

// Fonts. A name is a base-14 font, a TrueType font found in the search path, the resource file
// or through fontconfig, or one of the CJK font names (drawn with an embedded Unicode font).
// The encoding is a code-page name ("winansi", "host", "cp1250".."cp1258", "iso8859-1".."-15"),
// "builtin", "unicode" or a CMap name for the CJK fonts. Returns a handle or -1.
int PDF_findfont(PDF* p, const char* name, const char* encoding, int embed);
int PDF_setfont(PDF* p, int font, double size);
// Widths in points of a text in a font and size.
double PDF_stringwidth(PDF* p, const char* text, int font, double size);
double PDF_stringwidth2(PDF* p, const char* text, int len, int font, double size);
// Replaces the characters of a text (16-bit units, *len of them) that a font cannot draw, being
// outside its encoding, without a glyph or beyond the basic plane, by subst, one for each
// character (a surrogate pair becomes one subst, so *len may shrink); returns how many were
// replaced.
int PDF_missing(PDF* p, char16_t* text, int* len, int font, char16_t subst);
// The PostScript name (a name findfont takes) of an installed font that has every character of
// a text (n 16-bit units), one of fixed pitch first when mono; where none has them all, one that
// has the most of the first of them; with no text (n 0), any. No font is had for a character
// beyond the basic plane, which the kit's fonts never draw. Never the font avoid (its
// PostScript or family name; null or empty: none). 0, or -1 (name empty) when none has even the
// first. *had (when not null) takes how many of the text's first characters the font has.
int PDF_fontwith(const char16_t* text, int n, int mono, const char* avoid, char* name, int cap,
                 int* had = nullptr);
// Text at the current text position, which then moves past it.
int PDF_show(PDF* p, const char* text);
int PDF_show2(PDF* p, const char* text, int len);
int PDF_show_xy(PDF* p, const char* text, double x, double y);
int PDF_set_text_pos(PDF* p, double x, double y);

// Graphics.
int PDF_setcolor(PDF* p, const char* fstype, const char* colorspace, double c1, double c2,
                 double c3, double c4);
int PDF_setlinewidth(PDF* p, double width);
int PDF_save(PDF* p);
int PDF_restore(PDF* p);
int PDF_rect(PDF* p, double x, double y, double width, double height);
int PDF_moveto(PDF* p, double x, double y);
int PDF_lineto(PDF* p, double x, double y);
int PDF_closepath(PDF* p);
int PDF_stroke(PDF* p);
int PDF_fill(PDF* p);
int PDF_closepath_stroke(PDF* p);
int PDF_closepath_fill_stroke(PDF* p);

// Images: "png", "jpeg", "gif", "bmp" or "tiff" files. A file that cannot be read, is not of
// its type or disagrees with its own header gives -1 without calling the error handler; the
// reason is PDF_get_errmsg's. An image placed at (x, y) covers its pixel size times scale in
// the current user space; it stays in the document after PDF_close_image.
int PDF_open_image_file(PDF* p, const char* type, const char* file, const char* stringparam,
                        int intparam);
int PDF_close_image(PDF* p, int image);
int PDF_place_image(PDF* p, int image, double x, double y, double scale);
int PDF_scale(PDF* p, double sx, double sy);

// Bookmarks: a bookmark under parent (0: the top level), shown open or closed, with the
// destination in force; its handle, from 1. Destinations are resolved when the document is
// written, so a bookmark may point to a page not yet made.
int PDF_add_bookmark(PDF* p, const char* text, int parent, int open);

// Links.
int PDF_set_border_style(PDF* p, const char* style, double width);
int PDF_add_weblink(PDF* p, double llx, double lly, double urx, double ury, const char* url);
