#pragma once

namespace tevrolan {

// The sizes the main window's layout rule reads.
struct LayoutInput
{
    int outerWidth = 0;  // W: frame, caption and menu bar included
    int outerHeight = 0; // H
    int panelWidth = 0;  // the header, which spans the client width
    int panelHeight = 119;
    int statusBarHeight = 19;
    int pageControlWidth = 305;
    int image1Width = 857;
};

struct LayoutResult
{
    int pageControlLeft = 0;
    int pageControlHeight = 0;
    int paneLeft = 0;
    int paneTop = 0;
    int paneWidth = 0;
    int paneHeight = 0;
    int treeHeight = 0;
    int image1Left = 0;
    int image3Left = 0;
    int image3Width = 0;
};

// Where the page control, the document pane, the tree and the header
// pictures go for a window of the given outer size. Each step uses the values
// of the steps before it; nothing else moves.
constexpr LayoutResult layoutRule(const LayoutInput &in)
{
    LayoutResult r;
    r.pageControlLeft = 0;
    r.pageControlHeight = in.outerHeight - in.panelHeight - in.statusBarHeight - 60;
    r.paneWidth = in.outerWidth - in.pageControlWidth - 20;
    r.paneHeight = r.pageControlHeight - 5;
    r.paneLeft = in.pageControlWidth + 5;
    r.paneTop = 125;
    r.treeHeight = r.pageControlHeight - 25;
    r.image1Left = 0;
    r.image3Left = r.image1Left + in.image1Width;
    r.image3Width = in.panelWidth - in.image1Width;
    return r;
}

} // namespace tevrolan
