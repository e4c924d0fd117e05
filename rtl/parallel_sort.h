// Sorting on several workers into exactly the order std::sort gives, equal elements included: callers
// whose output depends on the order of ties (painters laying strokes by score) keep their pictures.
// It is the standard library's own introsort: median-of-three pivot, the same partition, heap sort
// past the depth limit, insertion sort of the short pieces. The two sides of a partition never mix
// again, so they can be sorted at the same time; an insertion never crosses from one side into the
// other, so each piece is insertion-sorted on its own.
#pragma once
#include <algorithm>
#include <bit>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

#include "rtl/parallel.h"

namespace rtl {
namespace sort_detail {

constexpr std::ptrdiff_t kShortPiece = 16;  // the standard library's threshold for insertion sort

template <class It, class Less>
void moveMedianToFirst(It result, It a, It b, It c, Less& less) {
  if (less(*a, *b)) {
    if (less(*b, *c)) std::iter_swap(result, b);
    else if (less(*a, *c)) std::iter_swap(result, c);
    else std::iter_swap(result, a);
  } else if (less(*a, *c)) {
    std::iter_swap(result, a);
  } else if (less(*b, *c)) {
    std::iter_swap(result, c);
  } else {
    std::iter_swap(result, b);
  }
}

// Splits [first, last) around the median of three moved to its front; returns where the right side
// starts.
template <class It, class Less>
It partitionAtPivot(It first, It last, Less& less) {
  const It mid = first + (last - first) / 2;
  moveMedianToFirst(first, first + 1, mid, last - 1, less);
  const It pivot = first;
  ++first;
  while (true) {
    while (less(*first, *pivot)) ++first;
    --last;
    while (less(*pivot, *last)) --last;
    if (!(first < last)) return first;
    std::iter_swap(first, last);
    ++first;
  }
}

// Partitions until pieces are short, heap-sorting a range once the depth allowance is used up.
template <class It, class Less>
void partitionLoop(It first, It last, int depth, Less& less) {
  while (last - first > kShortPiece) {
    if (depth == 0) {
      std::partial_sort(first, last, last, less);
      return;
    }
    --depth;
    const It cut = partitionAtPivot(first, last, less);
    partitionLoop(cut, last, depth, less);
    last = cut;
  }
}

template <class It, class Less>
void insertionSort(It first, It last, Less& less) {
  if (first == last) return;
  for (It i = first + 1; i != last; ++i) {
    auto value = std::move(*i);
    It hole = i;
    while (hole != first && less(value, *(hole - 1))) {
      *hole = std::move(*(hole - 1));
      --hole;
    }
    *hole = std::move(value);
  }
}

}  // namespace sort_detail

// Sorts [first, last) by `less` into the same order as std::sort(first, last, less).
template <class It, class Less>
void parallelSort(It first, It last, Less less) {
  using namespace sort_detail;
  const std::ptrdiff_t n = last - first;
  if (n < 2) return;
  struct Piece {
    It first, last;
    int depth;
  };
  std::vector<Piece> pieces{{first, last, 2 * (int(std::bit_width(size_t(n))) - 1)}};
  // Split level by level, each level's pieces side by side, until there are enough to share out.
  constexpr std::ptrdiff_t kWorthSplitting = 1 << 14;
  const size_t enough = size_t(8 * workerCount());
  while (pieces.size() < enough) {
    std::vector<std::pair<Piece, Piece>> split(pieces.size());
    bool any = false;
    for (const Piece& p : pieces) any = any || (p.last - p.first > kWorthSplitting && p.depth > 0);
    if (!any) break;
    parallelFor(0, int(pieces.size()), 1, [&](int lo, int hi) {
      for (int i = lo; i < hi; ++i) {
        const Piece& p = pieces[size_t(i)];
        if (p.last - p.first > kWorthSplitting && p.depth > 0) {
          const It cut = partitionAtPivot(p.first, p.last, less);
          split[size_t(i)] = {{p.first, cut, p.depth - 1}, {cut, p.last, p.depth - 1}};
        } else {
          split[size_t(i)] = {p, {p.last, p.last, 0}};
        }
      }
    });
    std::vector<Piece> next;
    next.reserve(2 * split.size());
    for (const auto& [left, right] : split) {
      next.push_back(left);
      if (right.first != right.last) next.push_back(right);
    }
    pieces = std::move(next);
  }
  parallelFor(0, int(pieces.size()), 1, [&](int lo, int hi) {
    for (int i = lo; i < hi; ++i) {
      const Piece& p = pieces[size_t(i)];
      partitionLoop(p.first, p.last, p.depth, less);
      insertionSort(p.first, p.last, less);
    }
  });
}

}  // namespace rtl
