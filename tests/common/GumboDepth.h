#pragma once

#include <QByteArray>

#include <gumbo.h>

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace tevrolan::test {

// The depth of the element tree the light engine's HTML parser builds from `html`, its <html> counted as 1: walked
// without recursion, so that the pages it checks may be deeper than any stack.
inline int gumboTreeDepth(const QByteArray &html)
{
    GumboOutput *output = gumbo_parse_with_options(&kGumboDefaultOptions, html.constData(), std::size_t(html.size()));
    int deepest = 0;
    std::vector<std::pair<const GumboNode *, int>> todo{{output->root, 1}};
    while (!todo.empty()) {
        const auto [node, depth] = todo.back();
        todo.pop_back();
        deepest = std::max(deepest, depth);
        if (node->type != GUMBO_NODE_ELEMENT) {
            continue;
        }
        const GumboVector &children = node->v.element.children;
        for (unsigned i = 0; i < children.length; ++i) {
            const auto *child = static_cast<const GumboNode *>(children.data[i]);
            if (child->type == GUMBO_NODE_ELEMENT) {
                todo.emplace_back(child, depth + 1);
            }
        }
    }
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return deepest;
}

} // namespace tevrolan::test
