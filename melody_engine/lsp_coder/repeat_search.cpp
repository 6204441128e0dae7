#include "repeat_search.h"

#include <algorithm>
#include <array>
#include <bit>
#include <queue>

// How the search avoids trying every start at every length, and why it finds exactly what
// trying them all would find.
//
// For a length L, the starts whose stretches are equal form a class. Scanning on from a start
// j and taking every non-overlapping equal stretch is the greedy chain from j within its
// class, and a greedy chain from an earlier member of a class is never shorter than one from
// a later member. So at each L the most occurrences, and the earliest start that has them,
// come from the first member of some class: one pass over the starts in order finds them.
//
// The most occurrences at L, K(L), never grows with L: the chain of a stretch of L + 1 is a
// set of starts at least L apart inside the class of its first L entries, and the greedy
// chain is the largest such set. For a fixed number of occurrences k >= 2 the score grows
// with L. Hence the best score over all lengths is reached, for each value k that K takes, at
// the longest L with K(L) = k, and an equal score at a shorter length wins. K is a step
// function with few steps (K(L) <= n / L), so its steps are found by bisection instead of
// evaluating every length, and a stretch of lengths whose best possible score stays below a
// score already reached is not bisected further.
//
// Classes at any L come from one suffix array: they are the runs of neighbouring suffixes
// whose common prefix is at least L long, the nodes of one tree built once. Evaluating a length
// visits only the nodes that can hold a class of L with as many starts as the best found so
// far, and counts a class's chain by jumping from occurrence to occurrence; so a voice whose
// first half is one entry repeated costs about as much per length as a random one, and the
// whole search stays near-linear in the voice.

namespace tonebridge::lsp {
namespace {

static_assert(kPitchRepeatWeights.a > 0 &&
                  kPitchRepeatWeights.a * kMinRepeatLength > kPitchRepeatWeights.b,
              "the search relies on scores growing with the occurrences and the length");
static_assert(kRhythmRepeatWeights.a > 0 &&
                  kRhythmRepeatWeights.a * kMinRepeatLength > kRhythmRepeatWeights.b,
              "the search relies on scores growing with the occurrences and the length");

/// Suffix array of s by induced sorting, in time linear in n whatever the entries repeat.
/// s holds n entries below alphabet, its last entry 0 and no other 0 (an end marker), so a
/// suffix that is a prefix of another sorts first. sa receives the n starts.
void induceSort(const int32_t* s, int32_t* sa, int32_t n, int32_t alphabet) {
    constexpr int32_t kEmpty = -1;
    // S-type: a suffix smaller than the one after it; L-type: larger. The leftmost S-type of
    // each run (LMS) is where the sorted pieces begin.
    std::vector<uint8_t> smaller(static_cast<std::size_t>(n));
    smaller[n - 1] = 1;
    for (int32_t i = n - 2; i >= 0; --i) {
        smaller[i] = s[i] < s[i + 1] || (s[i] == s[i + 1] && smaller[i + 1] != 0) ? 1 : 0;
    }
    const auto isLms = [&](int32_t i) { return i > 0 && smaller[i] != 0 && smaller[i - 1] == 0; };
    std::vector<int32_t> count(static_cast<std::size_t>(alphabet) + 1, 0);
    for (int32_t i = 0; i < n; ++i) {
        ++count[s[i] + 1];
    }
    for (int32_t c = 0; c < alphabet; ++c) {
        count[c + 1] += count[c];
    }
    // Bucket c spans sa[count[c], count[c + 1]).
    std::vector<int32_t> bucket(static_cast<std::size_t>(alphabet));
    const auto bucketStarts = [&] { std::copy(count.begin(), count.end() - 1, bucket.begin()); };
    const auto bucketEnds = [&] { std::copy(count.begin() + 1, count.end(), bucket.begin()); };
    const auto induce = [&] {
        bucketStarts();
        for (int32_t i = 0; i < n; ++i) {
            const int32_t j = sa[i] - 1;
            if (sa[i] > 0 && smaller[j] == 0) {
                sa[bucket[s[j]]++] = j;
            }
        }
        bucketEnds();
        for (int32_t i = n - 1; i >= 0; --i) {
            const int32_t j = sa[i] - 1;
            if (sa[i] > 0 && smaller[j] != 0) {
                sa[--bucket[s[j]]] = j;
            }
        }
    };

    // Sort the LMS pieces: place their starts at their bucket ends and induce.
    std::fill_n(sa, n, kEmpty);
    bucketEnds();
    for (int32_t i = 1; i < n; ++i) {
        if (isLms(i)) {
            sa[--bucket[s[i]]] = i;
        }
    }
    induce();

    // Name the pieces in sorted order, equal pieces alike.
    int32_t pieces = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (isLms(sa[i])) {
            sa[pieces++] = sa[i];
        }
    }
    std::fill(sa + pieces, sa + n, kEmpty);
    int32_t names = 0;
    int32_t previous = -1;
    for (int32_t i = 0; i < pieces; ++i) {
        const int32_t pos = sa[i];
        bool differs = previous < 0;
        for (int32_t d = 0; !differs; ++d) {
            if (s[pos + d] != s[previous + d] || smaller[pos + d] != smaller[previous + d]) {
                differs = true;
            } else if (d > 0 && (isLms(pos + d) || isLms(previous + d))) {
                break;
            }
        }
        if (differs) {
            ++names;
            previous = pos;
        }
        sa[pieces + pos / 2] = names - 1;
    }
    for (int32_t i = n - 1, j = n - 1; i >= pieces; --i) {
        if (sa[i] >= 0) {
            sa[j--] = sa[i];
        }
    }

    // Order the pieces' suffixes: by their names alone when all differ, else recursively.
    int32_t* reduced = sa + n - pieces;
    if (names < pieces) {
        induceSort(reduced, sa, pieces, names);
    } else {
        for (int32_t i = 0; i < pieces; ++i) {
            sa[reduced[i]] = i;
        }
    }

    // Place the LMS suffixes in that order at their bucket ends and induce the rest.
    for (int32_t i = 1, j = 0; i < n; ++i) {
        if (isLms(i)) {
            reduced[j++] = i;
        }
    }
    for (int32_t i = 0; i < pieces; ++i) {
        sa[i] = reduced[sa[i]];
    }
    std::fill(sa + pieces, sa + n, kEmpty);
    bucketEnds();
    for (int32_t i = pieces - 1; i >= 0; --i) {
        const int32_t j = sa[i];
        sa[i] = kEmpty;
        sa[--bucket[s[j]]] = j;
    }
    induce();
}

/// Suffix array of seq; a suffix that is a prefix of another sorts first.
std::vector<uint32_t> suffixArray(std::span<const uint32_t> seq) {
    const std::size_t n = seq.size();
    std::vector<uint32_t> sa(n);
    if (n == 0) {
        return sa;
    }
    // The entries numbered densely from 1, then the end marker 0.
    std::vector<uint32_t> values(seq.begin(), seq.end());
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    std::vector<int32_t> text(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        text[i] = static_cast<int32_t>(std::lower_bound(values.begin(), values.end(), seq[i]) -
                                       values.begin() + 1);
    }
    std::vector<int32_t> order(n + 1);
    induceSort(text.data(), order.data(), static_cast<int32_t>(n + 1),
               static_cast<int32_t>(values.size() + 1));
    // order[0] is the end marker's own suffix.
    for (std::size_t i = 0; i < n; ++i) {
        sa[i] = static_cast<uint32_t>(order[i + 1]);
    }
    return sa;
}

/// rankOf[p]: where the suffix at p stands in sa.
std::vector<uint32_t> ranksOf(const std::vector<uint32_t>& sa) {
    std::vector<uint32_t> rankOf(sa.size());
    for (std::size_t i = 0; i < sa.size(); ++i) {
        rankOf[sa[i]] = static_cast<uint32_t>(i);
    }
    return rankOf;
}

/// lcp[i]: length of the common prefix of the suffixes at sa[i - 1] and sa[i] (lcp[0] = 0).
std::vector<uint32_t> commonPrefixes(std::span<const uint32_t> seq, const std::vector<uint32_t>& sa,
                                     const std::vector<uint32_t>& rankOf) {
    const std::size_t n = seq.size();
    std::vector<uint32_t> lcp(n, 0);
    std::size_t h = 0;
    for (std::size_t p = 0; p < n; ++p) {
        if (rankOf[p] == 0) {
            h = 0;
            continue;
        }
        const std::size_t q = sa[rankOf[p] - 1];
        while (p + h < n && q + h < n && seq[p + h] == seq[q + h]) {
            ++h;
        }
        lcp[rankOf[p]] = static_cast<uint32_t>(h);
        if (h > 0) {
            --h;
        }
    }
    return lcp;
}

/// The most occurrences at one length and the earliest start that has them.
struct Best {
    uint32_t occurrences = 0;
    uint32_t start = 0;
};

// The classes of every length at once: the tree of runs of neighbouring suffixes. A node is a
// run sa[lo..hi] of at least two suffixes that share their first `depth` entries, and no
// longer run around it does; its parent shares fewer. At length L the classes of two or more
// starts are exactly the nodes with parent depth < L <= depth.
class ChainCounter {
public:
    explicit ChainCounter(std::span<const uint32_t> seq)
        : m_n(seq.size()), m_sa(suffixArray(seq)), m_rankOf(ranksOf(m_sa)),
          m_lcp(commonPrefixes(seq, m_sa, m_rankOf)), m_class(m_n) {
        buildTree();
        summarise();
    }

    /// The greedy chain of non-overlapping occurrences of the stretch at start.
    std::vector<uint32_t> chain(std::size_t length, std::size_t start) {
        classify(length);
        std::vector<uint32_t> positions{static_cast<uint32_t>(start)};
        for (std::size_t p = start + length; p + length <= m_n; ++p) {
            if (m_class[p] == m_class[start] && p >= positions.back() + length) {
                positions.push_back(static_cast<uint32_t>(p));
            }
        }
        return positions;
    }

    /// For one length: the most occurrences a start has and the earliest start with them.
    Best at(std::size_t length) { return atByTree(length); }

private:
    /// Only the classes that could reach the most found so far are visited: a node holding
    /// fewer starts than that, or none as deep as the length, is passed over with every node
    /// below it.
    Best atByTree(std::size_t length) {
        Best best{1, 0};
        m_pending.assign(1, kRoot);
        while (!m_pending.empty()) {
            const Node& node = m_nodes[m_pending.back()];
            m_pending.pop_back();
            if (node.hi - node.lo + 1 < best.occurrences || node.deepest < length) {
                continue;
            }
            if (node.depth < length) {
                for (uint32_t c = node.firstChild; c != kNone; c = m_nodes[c].nextSibling) {
                    m_pending.push_back(c);
                }
                continue;
            }
            const Best found = chainOf(node, length);
            if (found.occurrences > best.occurrences ||
                (found.occurrences == best.occurrences && found.start < best.start)) {
                best = found;
            }
        }
        return best;
    }

    static constexpr uint32_t kNone = UINT32_MAX;
    static constexpr uint32_t kRoot = 0;

    struct Node {
        uint32_t depth;
        uint32_t lo;
        uint32_t hi;
        uint32_t firstChild = kNone;
        uint32_t nextSibling = kNone; ///< children are listed from the last in sa order
        uint32_t first = 0;           ///< the earliest start of the class
        uint32_t last = 0;            ///< the latest start of the class
        uint32_t deepest = 0;         ///< the greatest depth in the node's subtree
    };

    /// The runs from the common prefixes, bottom-up with a stack of the runs still open.
    void buildTree() {
        m_nodes.push_back({0, 0, m_n == 0 ? 0 : static_cast<uint32_t>(m_n - 1)});
        struct Open {
            uint32_t depth;
            uint32_t lo;
            uint32_t node;
        };
        std::vector<Open> open{{0, 0, kRoot}};
        const auto adopt = [&](uint32_t parent, uint32_t child) {
            m_nodes[child].nextSibling = m_nodes[parent].firstChild;
            m_nodes[parent].firstChild = child;
        };
        for (std::size_t i = 1; i <= m_n; ++i) {
            const uint32_t depth = i < m_n ? m_lcp[i] : 0;
            uint32_t lo = static_cast<uint32_t>(i - 1);
            uint32_t closed = kNone;
            while (depth < open.back().depth) {
                const Open top = open.back();
                open.pop_back();
                m_nodes[top.node].hi = static_cast<uint32_t>(i - 1);
                lo = top.lo;
                closed = top.node;
                if (depth <= open.back().depth) {
                    adopt(open.back().node, closed);
                    closed = kNone;
                }
            }
            if (depth > open.back().depth) {
                const auto node = static_cast<uint32_t>(m_nodes.size());
                m_nodes.push_back({depth, lo, lo});
                if (closed != kNone) {
                    adopt(node, closed);
                }
                open.push_back({depth, lo, node});
            }
        }
    }

    /// Each node's earliest and latest start and deepest descendant, children before parents:
    /// the starts of a node are those of its children and those directly in it.
    void summarise() {
        std::vector<std::pair<uint32_t, bool>> stack{{kRoot, false}};
        while (!stack.empty()) {
            const auto [index, childrenDone] = stack.back();
            stack.pop_back();
            Node& node = m_nodes[index];
            if (!childrenDone) {
                stack.emplace_back(index, true);
                for (uint32_t c = node.firstChild; c != kNone; c = m_nodes[c].nextSibling) {
                    stack.emplace_back(c, false);
                }
                continue;
            }
            uint32_t first = UINT32_MAX;
            uint32_t last = 0;
            uint32_t deepest = node.depth;
            const auto take = [&](std::size_t from, std::size_t to) {
                for (std::size_t i = from; i < to; ++i) {
                    first = std::min(first, m_sa[i]);
                    last = std::max(last, m_sa[i]);
                }
            };
            std::size_t end = std::size_t{node.hi} + 1;
            for (uint32_t c = node.firstChild; c != kNone; c = m_nodes[c].nextSibling) {
                const Node& child = m_nodes[c];
                take(std::size_t{child.hi} + 1, end);
                first = std::min(first, child.first);
                last = std::max(last, child.last);
                deepest = std::max(deepest, child.deepest);
                end = child.lo;
            }
            take(node.lo, end);
            node.first = first;
            node.last = last;
            node.deepest = deepest;
        }
    }

    /// The greedy chain count of one class at length, from its first start. Where the starts
    /// lie close together the text is walked from each occurrence to the next start of the
    /// class; where they lie far apart they are sorted and walked instead.
    Best chainOf(const Node& node, std::size_t length) {
        const uint32_t first = node.first;
        const uint32_t last = node.last;
        const std::size_t size = node.hi - node.lo + 1;
        uint32_t count = 1;
        if (size * static_cast<std::size_t>(std::bit_width(size)) < last - first) {
            m_sorted.assign(m_sa.begin() + node.lo, m_sa.begin() + node.hi + 1);
            std::sort(m_sorted.begin(), m_sorted.end());
            std::size_t previous = first;
            for (const uint32_t p : m_sorted) {
                if (p >= previous + length) {
                    previous = p;
                    ++count;
                }
            }
        } else {
            std::size_t p = first + length;
            while (p <= last) {
                const uint32_t rank = m_rankOf[p];
                if (rank >= node.lo && rank <= node.hi) {
                    ++count;
                    p += length;
                } else {
                    ++p;
                }
            }
        }
        return {count, first};
    }

    /// Numbers the classes of equal stretches of a length; returns how many there are.
    uint32_t classify(std::size_t length) {
        uint32_t classes = 0;
        for (std::size_t i = 0; i < m_n; ++i) {
            if (i == 0 || m_lcp[i] < length) {
                ++classes;
            }
            m_class[m_sa[i]] = classes - 1;
        }
        return classes;
    }

    std::size_t m_n;
    std::vector<uint32_t> m_sa;
    std::vector<uint32_t> m_rankOf;
    std::vector<uint32_t> m_lcp;
    std::vector<uint32_t> m_class;
    std::vector<Node> m_nodes;
    std::vector<uint32_t> m_pending;
    std::vector<uint32_t> m_sorted;
};

// A voice of a few dozen entries, as most ringtones are, costs less without the suffix
// structure: at each length evaluated, the stretches are hashed into a small table that names
// each class by its earliest start, and a stretch is taken into a class only when it equals
// that start's stretch entry by entry, so a collision of hashes never merges two classes.
// Nothing is allocated.
class ShortCounter {
public:
    /// The longest voice it takes.
    static constexpr std::size_t kMaxEntries = 64;

    explicit ShortCounter(std::span<const uint32_t> seq) : m_seq(seq) {
        m_prefix[0] = 0;
        m_power[0] = 1;
        for (std::size_t i = 0; i < seq.size(); ++i) {
            m_prefix[i + 1] = m_prefix[i] * kBase + seq[i];
            m_power[i + 1] = m_power[i] * kBase;
        }
        m_round.fill(0);
    }

    /// For one length: the most occurrences a start has and the earliest start with them.
    Best at(std::size_t length) {
        ++m_rounds;
        for (std::size_t p = 0; p + length <= m_seq.size(); ++p) {
            const std::size_t c = earliestAlike(p, length);
            if (c == p) {
                m_count[p] = 1;
                m_last[p] = static_cast<uint8_t>(p);
            } else if (p >= m_last[c] + length) {
                m_last[c] = static_cast<uint8_t>(p);
                ++m_count[c];
            }
            m_class[p] = static_cast<uint8_t>(c);
        }
        Best best;
        for (std::size_t p = 0; p + length <= m_seq.size(); ++p) {
            if (m_class[p] == p && m_count[p] > best.occurrences) {
                best = {m_count[p], static_cast<uint32_t>(p)};
            }
        }
        return best;
    }

    /// The greedy chain of non-overlapping occurrences of the stretch at start.
    std::vector<uint32_t> chain(std::size_t length, std::size_t start) const {
        std::vector<uint32_t> positions{static_cast<uint32_t>(start)};
        for (std::size_t p = start + length; p + length <= m_seq.size(); ++p) {
            if (p >= positions.back() + length && alike(start, p, length)) {
                positions.push_back(static_cast<uint32_t>(p));
            }
        }
        return positions;
    }

private:
    static constexpr uint64_t kBase = 0x9E3779B97F4A7C15ULL; // odd: every power stays odd
    static constexpr unsigned kSlotBits = 7;
    static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits; // at least 2 per start
    static_assert(kSlots >= 2 * kMaxEntries);
    static_assert(kMaxEntries / 2 < UINT8_MAX, "a search evaluates fewer lengths than rounds");

    bool alike(std::size_t a, std::size_t b, std::size_t length) const {
        return std::equal(m_seq.begin() + static_cast<std::ptrdiff_t>(a),
                          m_seq.begin() + static_cast<std::ptrdiff_t>(a + length),
                          m_seq.begin() + static_cast<std::ptrdiff_t>(b));
    }

    /// The earliest start so far in this round whose stretch equals that at p, or p itself,
    /// which then becomes the earliest of its class.
    std::size_t earliestAlike(std::size_t p, std::size_t length) {
        const uint64_t hash = m_prefix[p + length] - m_prefix[p] * m_power[length];
        for (std::size_t slot = (hash * kBase) >> (64 - kSlotBits);;
             slot = (slot + 1) & (kSlots - 1)) {
            if (m_round[slot] != m_rounds) {
                m_round[slot] = m_rounds;
                m_hash[slot] = hash;
                m_start[slot] = static_cast<uint8_t>(p);
                return p;
            }
            if (m_hash[slot] == hash && alike(m_start[slot], p, length)) {
                return m_start[slot];
            }
        }
    }

    std::span<const uint32_t> m_seq;
    std::array<uint64_t, kMaxEntries + 1> m_prefix;
    std::array<uint64_t, kMaxEntries + 1> m_power;
    // The table: a slot is in use in this round when its round number is this round's.
    uint8_t m_rounds = 0;
    std::array<uint8_t, kSlots> m_round;
    std::array<uint64_t, kSlots> m_hash;
    std::array<uint8_t, kSlots> m_start;
    // Per start at the length evaluated: its class, and for the earliest start of a class the
    // occurrences of its chain and the last of them.
    std::array<uint8_t, kMaxEntries> m_class;
    std::array<uint32_t, kMaxEntries> m_count;
    std::array<uint8_t, kMaxEntries> m_last;
};

/// The highest score any length between lo and hi can reach, given the most occurrences at
/// both ends (kLo at lo, kHi at hi). In between, the occurrences k lie between kHi and kLo,
/// and k stretches of length L that do not overlap fit in the sequence: k * L <= n. Written
/// as a*k*L - b*k - a*L + c, each term is bounded on its own; the second form is what stays
/// tight when many short stretches repeat (k * L near n), where the first is far too high.
int64_t scoreBound(const RepeatWeights& w, std::size_t n, std::size_t lo, std::size_t hi,
                   uint32_t kLo, uint32_t kHi) {
    const auto length = static_cast<int64_t>(hi);
    const int64_t byOccurrences = repeatScore(w, kLo, length);
    const int64_t covered = std::min(static_cast<int64_t>(kLo) * length, static_cast<int64_t>(n));
    const int64_t byCoverage =
        w.a * covered - w.b * static_cast<int64_t>(kHi) - w.a * static_cast<int64_t>(lo) + w.c;
    return std::min(byOccurrences, byCoverage);
}

/// Room made at first for the stretches waiting to be bisected.
constexpr std::size_t kQueuedAtFirst = 32;

/// What each length evaluated so far found, by length.
constexpr uint32_t kNotEvaluated = UINT32_MAX;

/// The search over lengths, with a counter that tells the most occurrences at one length.
/// evaluated: one Best for each length from 0 to n / 2, all {kNotEvaluated, 0}.
template <typename Counter>
Repeat searchLengths(std::span<const uint32_t> seq, const RepeatWeights& weights,
                     std::span<Best> evaluated) {
    const std::size_t n = seq.size();
    Counter counter(seq);
    int64_t bestSeen = 0; // the best score of any length evaluated so far
    const auto eval = [&](std::size_t length) {
        Best& found = evaluated[length];
        if (found.occurrences == kNotEvaluated) {
            found = counter.at(length);
            const uint32_t k = found.occurrences;
            if (k >= 2) {
                bestSeen =
                    std::max(bestSeen, repeatScore(weights, k, static_cast<int64_t>(length)));
            }
        }
        return found.occurrences;
    };
    // Bisect [lo, hi] until every step of K between them lies between two evaluated lengths,
    // or until no length inside can reach the best score seen (scoreBound). The stretch with
    // the highest bound is bisected first: it raises the best score seen soonest, so that
    // most other stretches are dropped without being bisected at all.
    struct Pending {
        int64_t bound;
        std::size_t lo;
        std::size_t hi;
        bool operator<(const Pending& other) const { return bound < other.bound; }
    };
    // Each bisection step takes one stretch and leaves two: the queue stays short.
    std::vector<Pending> queued;
    queued.reserve(kQueuedAtFirst);
    std::priority_queue<Pending> pending(std::less<Pending>(), std::move(queued));
    const auto consider = [&](std::size_t lo, std::size_t hi) {
        const uint32_t kLo = eval(lo);
        if (kLo < 2) {
            return; // no longer stretch repeats either
        }
        const uint32_t kHi = eval(hi);
        if (hi - lo >= 2 && kLo != kHi) {
            pending.push({scoreBound(weights, n, lo, hi, kLo, kHi), lo, hi});
        }
    };
    consider(kMinRepeatLength, n / 2);
    while (!pending.empty()) {
        const Pending next = pending.top();
        pending.pop();
        if (next.bound < bestSeen) {
            continue;
        }
        const std::size_t mid = next.lo + (next.hi - next.lo) / 2;
        consider(next.lo, mid);
        consider(mid, next.hi);
    }

    // Every length whose score is the best is evaluated, the shortest of them among them; a
    // strictly greater score replaces, so the shortest wins.
    Repeat best;
    int64_t bestScore = 0;
    Best bestFound;
    for (std::size_t length = kMinRepeatLength; length < evaluated.size(); ++length) {
        const Best& found = evaluated[length];
        if (found.occurrences < 2 || found.occurrences == kNotEvaluated) {
            continue;
        }
        const int64_t score = repeatScore(weights, found.occurrences, static_cast<int64_t>(length));
        if (score > bestScore) {
            bestScore = score;
            best.length = static_cast<uint32_t>(length);
            bestFound = found;
        }
    }
    if (best.length != 0) {
        best.positions = counter.chain(best.length, bestFound.start);
    }
    return best;
}

} // namespace

Repeat findRepeat(std::span<const uint32_t> seq, const RepeatWeights& weights) {
    if (seq.size() < 2 * kMinRepeatLength) {
        return {};
    }
    const std::size_t lengths = seq.size() / 2 + 1;
    if (seq.size() <= ShortCounter::kMaxEntries) {
        std::array<Best, ShortCounter::kMaxEntries / 2 + 1> evaluated;
        evaluated.fill(Best{kNotEvaluated, 0});
        return searchLengths<ShortCounter>(seq, weights, std::span(evaluated).first(lengths));
    }
    std::vector<Best> evaluated(lengths, Best{kNotEvaluated, 0});
    return searchLengths<ChainCounter>(seq, weights, evaluated);
}

} // namespace tonebridge::lsp
