#include "ui/CWidgetIconListSort.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>

namespace {

// Minimum (rank, position) over ranges of positions; the smaller position wins among equal ranks.
class MinimumTree
{
public:
    explicit MinimumTree(QList<int> const& ranks)
    {
        while (size < ranks.size())
            size *= 2;
        nodes.fill(Node{kNone, kNone}, 2 * size);
        for (int i = 0; i < ranks.size(); ++i)
            nodes[size + i] = Node{ranks.at(i), i};
        for (int i = size - 1; i > 0; --i)
            nodes[i] = std::min(nodes.at(2 * i), nodes.at(2 * i + 1));
    }

    void Set(int position, int rank)
    {
        int i = size + position;
        nodes[i] = Node{rank, position};
        for (i /= 2; i > 0; i /= 2)
            nodes[i] = std::min(nodes.at(2 * i), nodes.at(2 * i + 1));
    }

    // The first position of the smallest rank in [from, to].
    std::pair<int, int> Minimum(int from, int to) const
    {
        Node best{kNone, kNone};
        for (int l = from + size, r = to + size + 1; l < r; l /= 2, r /= 2) {
            if (l & 1)
                best = std::min(best, nodes.at(l++));
            if (r & 1)
                best = std::min(best, nodes.at(--r));
        }
        return best;
    }

private:
    using Node = std::pair<int, int>;
    static constexpr int kNone = std::numeric_limits<int>::max();
    int size = 1;
    QList<Node> nodes;
};

} // namespace

QList<int> CWidgetIconListSort::Ranks(QStringList const& names)
{
    QList<int> order(names.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&names](int a, int b) {
        return QString::compare(names.at(a), names.at(b), Qt::CaseInsensitive) < 0;
    });
    QList<int> ranks(names.size());
    for (int i = 0; i < order.size(); ++i) {
        bool const same = i > 0
            && QString::compare(names.at(order.at(i - 1)), names.at(order.at(i)),
                                Qt::CaseInsensitive) == 0;
        ranks[order.at(i)] = same ? ranks.at(order.at(i - 1)) : i;
    }
    return ranks;
}

bool CWidgetIconListSort::SelectionSort(QStringList const& names, QList<bool>& selected,
                                        QList<int>& target)
{
    int const n = names.size();
    QList<int> rank = Ranks(names);
    QList<int> rowAt(n);   // the original row now at each position
    std::iota(rowAt.begin(), rowAt.end(), 0);
    MinimumTree tree(rank);
    bool changed = false;
    for (int c = 0; c < n - 1; ++c) {
        if (!selected.at(c))
            continue;
        auto const [best, bestRow] = tree.Minimum(c + 1, n - 1);
        if (best >= rank.at(c))
            continue;
        std::swap(rowAt[c], rowAt[bestRow]);
        std::swap(rank[c], rank[bestRow]);
        tree.Set(c, rank.at(c));
        tree.Set(bestRow, rank.at(bestRow));
        selected[bestRow] = true;
        changed = true;
    }
    target.resize(n);
    for (int position = 0; position < n; ++position)
        target[rowAt.at(position)] = position;
    return changed;
}
