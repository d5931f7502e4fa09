// The keep-or-store rule.
//
// The word-replacing transform earns its keep by turning words into one- to three-byte codes;
// everything that is not a dictionary word costs: bytes 128-255 and the transform's own control
// bytes are escaped (two bytes each), capitals and punctuation gain marks, and the stream has a
// header. So the transformed size against the file's size says, without a second compression pass,
// whether the words outweigh the rest. Each file archived alone at level 4 (transformed form
// against the same file stored plainly, and the transformed share of the file):
//
//   English prose and documentation   0.53-0.72   3-9% smaller transformed
//   bib, cp.html, valgrind HTML       0.84-0.87   1.2-3.9% smaller
//   C, Lisp, Python, C headers (tar)  0.76-0.82   0.8-4.5% smaller
//   fields.c                          0.83        1.0% larger (20 bytes)
//   progp, trans                      0.91-0.93   1.1-2.4% larger
//   German and French manual pages    1.00-1.02   0.9-2.5% larger
//   ELF programs and libraries, .pyc  1.10-1.56   6-8% larger
//   geo, obj1, obj2, sum, kennedy.xls 1.08-1.36   4-22% larger
//   pic, ptt5, PNG                    1.08-1.53   1.7-2.6% larger
//   gzip streams, random bytes        1.76        0.8% larger
//
// No English text of the benchmark corpus is above 0.87, no binary or compressed file below
// 1.08. The share of dictionary words among the detector's sampled words separates nothing
// the size does not (C code and HTML sample as many as prose: 17-30% of their words are among
// the 250 probe words, random bytes 12%, yet the transform pays on the first and not on the
// others), and the share of escaped bytes fails on HTML whose listings hold non-breaking
// spaces (14% escaped, 3.9% smaller transformed).
//
// Gettext catalogues pass the size test (German ones 0.86: their message ids are English) yet
// code 3.6-5.0% larger transformed. Their tables of lengths and offsets give them away: control
// bytes other than NUL, tab, line feed and carriage return are 0.9-3.6% of the sample of every
// catalogue measured (German, French, Spanish, Swedish, Russian, Japanese), 4.7-34% of every
// binary or compressed file, and none of any text, source file or tar of texts. NUL is not counted:
// a tar of small English texts holds 10.6% of it in headers and padding and gains 3.3% from the
// transform. So above level 0 the transform is also refused when more than 1 in 256 sampled bytes
// are such control bytes (which only form feeds or terminal colours could reach in a text).
//
// That leaves C sources on which the transform loses against the transform run without a
// dictionary (the plain bytes with escapes) while their transformed shares, 0.83-0.89, lie among
// those of files that gain (grammar.lsp 0.83, wrapt.c 0.83, bib 0.84, cp.html 0.85, markupsafe.c
// 0.87). Counted per sampled byte rather than per sampled word, the detector's hits on the chosen
// dictionary's probe words (its 250 commonest) part the two worst from nearly all the rest: prose
// is what the transform gains on, and they hold next to none.
//
//   English prose, documentation, HTML    a probe word in 8-28 sampled bytes
//   C, Lisp, Python, JavaScript, Perl     in 18-41     0.9-6.6% smaller transformed
//   fields.c                              in 31        0.4% larger
//   clinic.test.c (generated C)           in 75        1.8% larger
//   lazy-proxy.c                          in 114       3.2% larger
//   wrapt.c                               in 73        1.7% smaller
//
// So above level 0 the transform is also refused when fewer than 1 in 64 sampled bytes begin a
// probe word. No cheap measure told wrapt.c from clinic.test.c, whose prose is as thin, so
// wrapt.c loses its gain. The share of the file's letters written as word codes would part
// fields.c from progc, which gains 0.9% (0.37 against 0.42; every other gaining source 0.42 or
// more, English 0.48 or more), but only with the shipped dictionary: with a small one English
// prose falls to 0.33.
//
// With the rule, each file alone at levels 4 and 8: every English text, and every C, Lisp,
// Python, JavaScript and Perl file above but clinic.test.c, lazy-proxy.c and wrapt.c, keeps its
// transform and its archive is unchanged. Against the transform without a dictionary, geo, obj1,
// obj2, pic, ptt5, sum and kennedy.xls are 2.0-14.2% smaller, German manual pages 0.3%, progp,
// trans, clinic.test.c, wrapt.c and lazy-proxy.c 0.1-0.4%; ELF files, .pyc, catalogues, gzip
// streams, PNG and random bytes are as small or smaller. Only fields.c is still larger (9 bytes,
// 0.43%, at both levels). Against keeping every transform, clinic.test.c and lazy-proxy.c
// are 1.9-3.6% smaller and wrapt.c 1.6% larger. At level 0, 1,000,000 random bytes take 1,000,001
// bytes of data instead of 1,760,312. bench/transform_rule.py reproduces these figures.
#include "coding/TransformPayoff.h"

#include "model/LevelTable.h"

namespace lumox {

namespace {

bool isBinaryControlByte(int c) { return c > 0 && c < 32 && c != '\t' && c != '\n' && c != '\r'; }

}  // namespace

bool transformPays(int32_t level, const TransformEvidence& evidence) {
    const int64_t n = evidence.originalSize;
    if (storesPlainly(level)) return evidence.transformedSize < n;
    int64_t sampled = 0;
    int64_t controls = 0;
    for (int c = 0; c < 256; ++c) {
        sampled += evidence.sampleHistogram[c];
        if (isBinaryControlByte(c)) controls += evidence.sampleHistogram[c];
    }
    if (controls * binaryControlByteDivisor > sampled) return false;
    if (evidence.sampledProbeHits * probeHitDivisor < sampled) return false;
    return evidence.transformedSize * payingShareDenominator < n * payingShareNumerator;
}

}  // namespace lumox
