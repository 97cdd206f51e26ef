// Small DVI files made to push the carrying of state between pages to its
// bounds: pages with no text, only colour, link, background or form specials
// and a few rules and moves, shaped so that carrying the state naively takes
// much more output, time or memory than the file's size.
#include <algorithm>
#include <string>

#include "DviGenerator.hpp"
#include "common/Dvi.hpp"

namespace {
class HostileWriter {
public:
  HostileWriter() {
    Put(Dvi::pre);
    Put(Dvi::id_byte);
    Quad(Dvi::tex_num);
    Quad(Dvi::tex_den);
    Quad(1000);
    Put(0); // no comment
  }
  void BeginPage(std::int32_t Count0) {
    const auto Bop = static_cast<std::int64_t>(Out.size());
    Put(Dvi::bop);
    Quad(Count0);
    for (int k = 1; k < 10; ++k)
      Quad(0);
    Quad(static_cast<std::int32_t>(LastBop));
    LastBop = Bop;
    ++Pages;
  }
  void EndPage() { Put(Dvi::eop); }
  void Push() {
    Put(Dvi::push);
    Deepest = std::max(Deepest, ++Depth);
  }
  void Pop() {
    Put(Dvi::pop);
    --Depth;
  }
  // right3 and down3, then a put_rule of 1sp by 1sp: 17 bytes that move and
  // draw, for a walker to interpret.
  void RuleAt(std::int32_t Right, std::int32_t Down) {
    Put(Dvi::right1 + 2);
    Triple(Right);
    Put(Dvi::down1 + 2);
    Triple(Down);
    Put(Dvi::put_rule);
    Quad(1);
    Quad(1);
  }
  // xxx1 for up to 255 bytes, else xxx4.
  void Special(std::string_view Text) {
    if (Text.size() <= 255) {
      Put(Dvi::xxx1);
      Put(static_cast<std::uint8_t>(Text.size()));
    } else {
      Put(Dvi::xxx4);
      Quad(static_cast<std::int32_t>(Text.size()));
    }
    Out.insert(Out.end(), Text.begin(), Text.end());
  }
  std::vector<std::uint8_t> Finish() {
    const auto Post = static_cast<std::int32_t>(Out.size());
    Put(Dvi::post);
    Quad(static_cast<std::int32_t>(LastBop));
    Quad(Dvi::tex_num);
    Quad(Dvi::tex_den);
    Quad(1000);
    Quad(1 << 20); // l
    Quad(1 << 20); // u
    // s, the deepest nesting of pushes
    Put(static_cast<std::uint8_t>(Deepest >> 8));
    Put(static_cast<std::uint8_t>(Deepest));
    Put(static_cast<std::uint8_t>(Pages >> 8));
    Put(static_cast<std::uint8_t>(Pages));
    Put(Dvi::post_post);
    Quad(Post);
    Put(Dvi::id_byte);
    for (int k = 0; k < 4; ++k)
      Put(Dvi::trailer_byte);
    while (Out.size() % 4 != 0)
      Put(Dvi::trailer_byte);
    return std::move(Out);
  }

private:
  void Put(std::uint8_t b) { Out.push_back(b); }
  void Triple(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int Shift = 16; Shift >= 0; Shift -= 8)
      Put(static_cast<std::uint8_t>(u >> Shift));
  }
  void Quad(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int Shift = 24; Shift >= 0; Shift -= 8)
      Put(static_cast<std::uint8_t>(u >> Shift));
  }
  std::vector<std::uint8_t> Out;
  std::int64_t LastBop = -1;
  std::int32_t Pages = 0;
  // The pushes open now, and the most open at once (1 at least, for the
  // postamble's s).
  std::int32_t Depth = 0;
  std::int32_t Deepest = 1;
};

// Entry k of a stack: distinct for each k, Width bytes at least.
std::string Entry(std::int64_t k, std::size_t Width) {
  std::string Text = "gray 0." + std::to_string(k);
  if (Text.size() < Width)
    Text.append(Width - Text.size(), ' ');
  return Text;
}

// The special that begins form k, as pgf writes its shadings for dvipdfmx.
std::string FormBegin(std::int64_t k) {
  return "pdf:bxobj @f" + std::to_string(k) + " width 1pt height 1pt";
}

// At least Bytes bytes of rules and moves, each inside push and pop, in rows
// of 16 nested one push deeper each, so that a walker of the page keeps a
// stack: what stands on a page before a special whose depth is looked for.
void PageContent(HostileWriter& W, std::int64_t Bytes) {
  std::int64_t Written = 0;
  while (Written < Bytes) {
    for (std::int32_t Level = 0; Level < 16 && Written < Bytes; ++Level, Written += 18) {
      W.Push();
      W.RuleAt(1000 + Level, 2000 - Level);
    }
    for (std::int32_t Level = 0; Level < 16; ++Level)
      W.Pop();
    Written += 16;
  }
}
} // namespace

std::vector<std::uint8_t> GenerateHostileDvi(HostileKind Kind, std::int64_t Scale) {
  HostileWriter W;
  // 3500 empty pages, page 1 with the special First, page 1751 with Middle.
  const auto FirstAndMiddle = [&W](const std::string& First, const std::string& Middle) {
    for (std::int32_t Page = 1; Page <= 3500; ++Page) {
      W.BeginPage(Page);
      if (Page == 1)
        W.Special(First);
      if (Page == 1751)
        W.Special(Middle);
      W.EndPage();
    }
  };
  switch (Kind) {
  case HostileKind::Deep:
    // 3500 empty pages; page 1 pushes Scale entries of 240 bytes, page 1751
    // replaces the stack with one entry. Each side of a booklet pairs a page of
    // the first half with one of the second: every placed page needs the whole
    // deep stack pushed or popped.
    for (std::int32_t Page = 1; Page <= 3500; ++Page) {
      W.BeginPage(Page);
      if (Page == 1)
        for (std::int64_t k = 0; k < Scale; ++k)
          W.Special("color push " + Entry(k, 240));
      if (Page == 1751)
        W.Special("color gray 0");
      W.EndPage();
    }
    break;
  case HostileKind::Rebuilt:
    // Page 1 pushes Scale entries; page 3 builds the same stack again from the
    // start. Pages 2 and 4 are empty: their stacks are equal in content but
    // were built apart.
    for (std::int32_t Page = 1; Page <= 4; ++Page) {
      W.BeginPage(Page);
      if (Page == 1 || Page == 3) {
        W.Special("color " + Entry(0, 0));
        for (std::int64_t k = 1; k < Scale; ++k)
          W.Special("color push " + Entry(k, 0));
      }
      W.EndPage();
    }
    break;
  case HostileKind::Distinct:
    // Page 1 pushes Scale distinct entries onto one another; page 2 is empty.
    W.BeginPage(1);
    for (std::int64_t k = 0; k < Scale; ++k)
      W.Special("color push " + Entry(k, 0));
    W.EndPage();
    W.BeginPage(2);
    W.EndPage();
    break;
  case HostileKind::Link:
    // Page 1 opens a link with a pdf:bann of Scale bytes, page 1751 closes it.
    // Each side of a booklet pairs a page outside the link with one inside it,
    // which opens it again.
    FirstAndMiddle("pdf:bann " + std::string(static_cast<std::size_t>(Scale), ' '), "pdf:eann");
    break;
  case HostileKind::Background:
    // Page 1 sets a background of Scale bytes, page 1751 a short one. A sheet
    // whose page starts on the long one after one that starts on the short
    // one writes the long one again.
    FirstAndMiddle("background gray 0.5" + std::string(static_cast<std::size_t>(Scale), ' '),
                   "background gray 0");
    break;
  case HostileKind::Long:
    // Page 1 pushes one entry of Scale bytes; page 2 is empty.
    W.BeginPage(1);
    W.Special("color push " + std::string(static_cast<std::size_t>(Scale), '0'));
    W.EndPage();
    W.BeginPage(2);
    W.EndPage();
    break;
  case HostileKind::Forms:
  case HostileKind::OpenForms:
    // Page 1 holds Scale forms that the copier cannot leave out, pages 2 to 4
    // are empty. Each form begins inside a push that is popped before its
    // "pdf:exobj", which stands inside a push of its own: walked from its
    // "pdf:bxobj", the form pops below where it began. OpenForms puts after each a form begun at
    // the page's level that no "pdf:exobj" closes: walked from there, it runs
    // to the eop. A job that places page 1 after a later page writes page 1's
    // definitions first and then meets each of its forms again.
    for (std::int32_t Page = 1; Page <= 4; ++Page) {
      W.BeginPage(Page);
      if (Page == 1)
        for (std::int64_t k = 0; k < Scale; ++k) {
          W.Push();
          W.Special(FormBegin(2 * k));
          W.Pop();
          W.Push();
          W.Special("pdf:exobj");
          W.Pop();
          if (Kind == HostileKind::OpenForms)
            W.Special(FormBegin(2 * k + 1));
        }
      W.EndPage();
    }
    break;
  case HostileKind::Links2: {
    // 2 * (Scale / 1000) pages (4 to 3500) in two halves. The first page of each
    // half opens a link after Scale bytes of rules and moves, inside three
    // pushes, and leaves it open: the first half lies inside link A, the
    // second, whose first page closes A, inside link B. Each side of a booklet
    // pairs a page of the first half with one of the second, so that every
    // placed page opens again the other link than the page before, at the
    // link's depth in its page: found by walking the page up to the link each
    // time, it takes the pages times the bytes before the links.
    const auto Half = static_cast<std::int32_t>(std::clamp<std::int64_t>(Scale / 1000, 2, 1750));
    for (std::int32_t Page = 1; Page <= 2 * Half; ++Page) {
      W.BeginPage(Page);
      if (Page == Half + 1)
        W.Special("pdf:eann");
      if (Page == 1 || Page == Half + 1) {
        PageContent(W, Scale);
        W.Push();
        W.Push();
        W.Push();
        W.Special(std::string("pdf:bann <</Type/Annot/Subtype/Link/Border[0 0 0]/A<</S/URI/URI(") +
                  (Page == 1 ? "#a" : "#b") + ")>>>>");
        W.RuleAt(1000, 1000);
        W.Pop();
        W.Pop();
        W.Pop();
      }
      W.EndPage();
    }
    break;
  }
  }
  return W.Finish();
}
