#pragma once

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <vector>

namespace tevrolan {

// Sets of 0..n−1 joined by union-find with path halving; each set is named by its smallest member, so that what is
// joined keeps the lowest label it had.
struct UnionFind
{
    std::vector<int> parent;
    explicit UnionFind(int n) : parent(std::size_t(n)) { std::iota(parent.begin(), parent.end(), 0); }
    int find(int a)
    {
        while (parent[std::size_t(a)] != a) {
            parent[std::size_t(a)] = parent[std::size_t(parent[std::size_t(a)])];
            a = parent[std::size_t(a)];
        }
        return a;
    }
    void join(int a, int b)
    {
        a = find(a);
        b = find(b);
        if (a != b) {
            parent[std::size_t(std::max(a, b))] = std::min(a, b);
        }
    }
};

} // namespace tevrolan
