/*
 * Computes an edit script as a list of records holding a kind, both indices and both elements. run
 * strips the common tail and head, then recurse searches from both ends for a meeting point and
 * splits the box in two until a part is trivial. Only the trivial parts emit anything, through
 * append, which first fills in the skipped equal elements as ckNone records. All of it shares list
 * and the cursor last, which only moves forward, so the left part has to be handled before the
 * right.
 */
#pragma once
// A deliberately plain transcription of the diff algorithm (fresh arrays per sub-problem,
// element-by-element snakes, backward scans for pairing), to check the engine record by record.
#include "diff/Diff.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace reference {

// On an added record e1 is 0 and i1 stays at the last index used in the first sequence, -1 if
// there is none; a deleted record mirrors this. The defaulted comparison covers these fields too.
struct Rec {
    TChangeKind kind;
    int i1, i2;
    int e1, e2;
    bool operator==(const Rec&) const = default;
};

class Diff {
public:
    int pumps = 0; // where the engine pumps: every recursive step and every 200th D

    // Clears list and last but not pumps, which adds up over repeated runs. The two vectors are
    // borrowed, so the pointers to them mean nothing once the caller's vectors are gone.
    std::vector<Rec> run(const std::vector<int>& a, const std::vector<int>& b)
    {
        s1 = &a;
        s2 = &b;
        list.clear();
        last = Rec{TChangeKind::ckNone, -1, -1, 0, 0};
        int len1 = static_cast<int>(a.size()), len2 = static_cast<int>(b.size());
        // Taken before the tail is stripped, because the closing loop must still reach the true
        // end of the first sequence.
        const int last1 = len1 - 1;
        while (len1 > 0 && len2 > 0 && a[len1 - 1] == b[len2 - 1]) {
            --len1;
            --len2;
        }
        if (len1 != 0 || len2 != 0) {
            int off = 0;
            while (len1 > 0 && len2 > 0 && a[off] == b[off]) {
                ++off;
                --len1;
                --len2;
            }
            recurse(off, off, len1, len2);
        }
        // Emits the stripped tail, or everything when the inputs are equal. For {7,5} and {8,5}
        // the 5s are stripped, 7/8 becomes one ckModify, and this loop adds 5/5.
        while (last.i1 < last1)
            match();
        return list;
    }

private:
    int el1(int i) const { return (*s1)[i]; }
    int el2(int i) const { return (*s2)[i]; }
    void match()
    {
        last.kind = TChangeKind::ckNone;
        ++last.i1;
        ++last.i2;
        last.e1 = el1(last.i1);
        last.e2 = el2(last.i2);
        list.push_back(last);
    }
    // Only the first sequence's offset is needed: match moves both indices together, so last.i2 is
    // already right. With count 0 it can still emit the matches before offset1.
    void append(int offset1, int count, TChangeKind kind)
    {
        while (last.i1 < offset1 - 1)
            match();
        for (int c = 0; c < count; ++c) {
            if (kind == TChangeKind::ckAdd) {
                if (last.kind == TChangeKind::ckDelete) {
                    // Finds the start of the trailing run of deletes, so additions pair with them
                    // oldest first. Two deletes then three adds give Modify, Delete after the
                    // first add, Modify, Modify after the second, and a plain Add for the third.
                    int j = static_cast<int>(list.size()) - 1;
                    while (j > 0 && list[j - 1].kind == TChangeKind::ckDelete)
                        --j;
                    list[j].kind = TChangeKind::ckModify;
                    ++last.i2;
                    list[j].i2 = last.i2;
                    list[j].e2 = el2(last.i2);
                    // last.kind has to mirror the kind of the final record. While deletes remain
                    // behind j it stays ckDelete, so the next add pairs as well.
                    if (j == static_cast<int>(list.size()) - 1)
                        last.kind = TChangeKind::ckModify;
                } else {
                    last.kind = TChangeKind::ckAdd;
                    last.e1 = 0;
                    ++last.i2;
                    last.e2 = el2(last.i2);
                    list.push_back(last);
                }
            } else if (kind == TChangeKind::ckDelete) {
                // The same pairing with the roles swapped: deletes fill the oldest unpaired add.
                if (last.kind == TChangeKind::ckAdd) {
                    int j = static_cast<int>(list.size()) - 1;
                    while (j > 0 && list[j - 1].kind == TChangeKind::ckAdd)
                        --j;
                    list[j].kind = TChangeKind::ckModify;
                    ++last.i1;
                    list[j].i1 = last.i1;
                    list[j].e1 = el1(last.i1);
                    if (j == static_cast<int>(list.size()) - 1)
                        last.kind = TChangeKind::ckModify;
                } else {
                    last.kind = TChangeKind::ckDelete;
                    last.e2 = 0;
                    ++last.i1;
                    last.e1 = el1(last.i1);
                    list.push_back(last);
                }
            }
        }
    }
    // Expects a box whose first elements differ and whose last elements differ, unless a side is
    // empty. run and the trimming around each split keep this true, which is why a 1 by 1 box can
    // become a ckModify without a comparison.
    void recurse(int o1, int o2, int n, int m)
    {
        ++pumps;
        if (n == 0) {
            append(o1, m, TChangeKind::ckAdd);
            return;
        }
        if (m == 0) {
            append(o1, n, TChangeKind::ckDelete);
            return;
        }
        if (n == 1 && m == 1) {
            append(o1, 1, TChangeKind::ckDelete);
            append(o1, 1, TChangeKind::ckAdd);
            return;
        }
        const int M = std::max(n, m);
        // Diagonals -M-1 to M+1 are addressed, as k-1 and k+1 are read at the edges: for M = 3, k
        // = -4 is slot 0 and k = 4 is slot 8. The fill values lose every comparison and leave room
        // for the +1 and -1 below without overflow.
        std::vector<int> fb(2 * M + 3, -2147483647), bb(2 * M + 3, 2147483647);
        auto f = [&](int k) -> int& { return fb[k + M + 1]; };
        auto bk = [&](int k) -> int& { return bb[k + M + 1]; };
        // f(k) is the last index taken from the front on diagonal k = x - y, so -1 means nothing
        // yet. bk(k) is the last index not yet taken from the back. Neither start needs a slide,
        // since both ends of the box already differ.
        f(0) = -1;
        const int delta = n - m;
        bk(delta) = n - 1;
        for (int D = 1; D <= M; ++D) {
            if (D % 200 == 0)
                ++pumps;
            int k = D;
            // Steps of 2 keep the parity of D while dropping diagonals outside the box: with n = 1
            // and D = 3, k goes from 3 to 1.
            while (k > n)
                k -= 2;
            while (k >= std::max(-m, -D)) {
                // Taking f(k + 1) uses up an element of the second sequence, f(k - 1) + 1 one of
                // the first. A tie goes to the latter; changing that can move the split and so the
                // records.
                int x = f(k + 1) > f(k - 1) ? f(k + 1) : f(k - 1) + 1;
                int y = x - k;
                while (x < n - 1 && y < m - 1 && el1(o1 + x + 1) == el2(o2 + y + 1)) {
                    ++x;
                    ++y;
                }
                f(k) = x;
                // With odd delta the backward values on these diagonals come from the previous
                // round, so a meeting shows here. Comparing with 0 also handles a negative delta,
                // where the remainder is -1.
                if ((delta % 2 != 0) && f(k) >= bk(k)) {
                    const int x1 = x + 1, y1 = y + 1;
                    x = x1;
                    y = y1;
                    // Walks back over the equal run so the left box ends on a difference. The
                    // elements passed over are emitted later by match.
                    while (x > 0 && y > 0 && el1(o1 + x - 1) == el2(o2 + y - 1)) {
                        --x;
                        --y;
                    }
                    recurse(o1, o2, x, y);
                    recurse(o1 + x1, o2 + y1, n - x1, m - y1);
                    return;
                }
                k -= 2;
            }
            k = delta + D;
            while (k > n)
                k -= 2;
            while (k >= std::max(-m, delta - D)) {
                int x = bk(k + 1) > bk(k - 1) ? bk(k - 1) : bk(k + 1) - 1;
                int y = x - k;
                while (x > -1 && y > -1 && el1(o1 + x) == el2(o2 + y)) {
                    --x;
                    --y;
                }
                bk(k) = x;
                // For {1,2} and {2,3}, D = 1 gives f(1) = 1 and bk(1) = 0, so they meet. The left
                // box is (0,0,1,0), a delete; the slide passes the shared 2; the right box is
                // (2,1,0,1), an add.
                if (bk(k) <= f(k)) {
                    const int xs = x + 1, ys = y + 1;
                    recurse(o1, o2, xs, ys);
                    x = xs;
                    y = ys;
                    while (x < n && y < m && el1(o1 + x) == el2(o2 + y)) {
                        ++x;
                        ++y;
                    }
                    recurse(o1 + x, o2 + y, n - x, m - y);
                    return;
                }
                k -= 2;
            }
        }
        // An edit path costs at most n + m steps and each side walks about half, which fits in M
        // rounds, so the searches meet before the loop runs out.
        throw std::logic_error("no split");
    }

    const std::vector<int>* s1 = nullptr;
    const std::vector<int>* s2 = nullptr;
    std::vector<Rec> list;
    // Cursor and template for the next record: its indices are the last ones consumed in each
    // sequence.
    Rec last{};
};

} // namespace reference
