/*
 * Sorts the suffixes of a byte array in linear time. A suffix is S-type when smaller than its
 * right neighbour, else L-type; an S-type one right after an L-type one is an LMS position. A
 * first induce pass sorts the substrings between LMS positions, their names form a shorter text
 * that is sorted recursively, and a second pass spreads that order to all suffixes.
 */
#include "divsufsort.h"

#include <algorithm>
#include <vector>

namespace {

// Suffix array by induced sorting of the leftmost S-type suffixes, recursing on the names
// of the LMS substrings. Symbols lie in [0, upper].
std::vector<int> InducedSuffixArray(const std::vector<int>& s, int upper) {
  const int n = static_cast<int>(s.size());
  if (n == 0) {
    return {};
  }
  if (n == 1) {
    return {0};
  }
  if (n == 2) {
    return s[0] < s[1] ? std::vector<int>{0, 1} : std::vector<int>{1, 0};
  }
  std::vector<int> sa(static_cast<size_t>(n));
  std::vector<bool> is_s(static_cast<size_t>(n));  // S-type: smaller than the suffix after it
  // Runs from the right because equal symbols inherit the type of the next position. The last
  // suffix stays L-type.
  for (int i = n - 2; i >= 0; --i) {
    is_s[i] = s[i] == s[i + 1] ? is_s[i + 1] : s[i] < s[i + 1];
  }
  // Bucket starts: sum_l[c] where the L-type suffixes of c begin, sum_s[c] the S-type ones.
  std::vector<int> sum_l(static_cast<size_t>(upper) + 1);
  std::vector<int> sum_s(static_cast<size_t>(upper) + 1);
  for (int i = 0; i < n; ++i) {
    if (!is_s[i]) {
      ++sum_s[s[i]];
    } else {
      // An S-type symbol has a larger one somewhere after it, so it is below upper and the + 1
      // stays in range.
      ++sum_l[s[i] + 1];
    }
  }
  // In "banana", a has one L-type and two S-type suffixes, so its parts start at 0 and 1, and b
  // starts at 3.
  for (int c = 0; c <= upper; ++c) {
    sum_s[c] += sum_l[c];
    if (c < upper) {
      sum_l[c + 1] += sum_s[c];
    }
  }
  auto induce = [&](const std::vector<int>& lms) {
    std::fill(sa.begin(), sa.end(), -1);
    std::vector<int> next(sum_s);
    for (int d : lms) {
      if (d != n) {
        sa[next[s[d]]++] = d;
      }
    }
    next = sum_l;
    sa[next[s[n - 1]]++] = n - 1;
    for (int i = 0; i < n; ++i) {
      int v = sa[i];
      if (v >= 1 && !is_s[v - 1]) {
        sa[next[s[v - 1]]++] = v - 1;
      }
    }
    // Fills each bucket backwards from its end, which is the start of the next symbol's bucket,
    // overwriting the LMS seeds.
    next = sum_l;
    for (int i = n - 1; i >= 0; --i) {
      int v = sa[i];
      if (v >= 1 && is_s[v - 1]) {
        sa[--next[s[v - 1] + 1]] = v - 1;
      }
    }
  };

  std::vector<int> lms_index(static_cast<size_t>(n) + 1, -1);
  std::vector<int> lms;
  for (int i = 1; i < n; ++i) {
    if (!is_s[i - 1] && is_s[i]) {
      lms_index[i] = static_cast<int>(lms.size());
      lms.push_back(i);
    }
  }
  const int m = static_cast<int>(lms.size());
  induce(lms);
  if (m == 0) {
    return sa;
  }
  std::vector<int> sorted;
  sorted.reserve(static_cast<size_t>(m));
  for (int v : sa) {
    if (v >= 0 && lms_index[v] != -1) {
      sorted.push_back(v);
    }
  }
  // Name the LMS substrings in sorted order; equal substrings share a name.
  std::vector<int> names(static_cast<size_t>(m));
  int name = 0;
  names[lms_index[sorted[0]]] = 0;
  for (int i = 1; i < m; ++i) {
    int l = sorted[i - 1];
    int r = sorted[i];
    const int end_l = lms_index[l] + 1 < m ? lms[lms_index[l] + 1] : n;
    const int end_r = lms_index[r] + 1 < m ? lms[lms_index[r] + 1] : n;
    bool same = end_l - l == end_r - r;
    if (same) {
      while (l < end_l && s[l] == s[r]) {
        ++l;
        ++r;
      }
      // Reaching n means the left substring ended with the text where the other still has a
      // symbol, so they differ.
      if (l == n || s[l] != s[r]) {
        same = false;
      }
    }
    if (!same) {
      ++name;
    }
    names[lms_index[sorted[i]]] = name;
  }
  // At most n / 2 LMS positions exist, so the recursion shrinks. In "banana", positions 1 and 3
  // get names 1 and 0, which puts 3 first.
  std::vector<int> order = InducedSuffixArray(names, name);
  for (int i = 0; i < m; ++i) {
    sorted[i] = lms[order[i]];
  }
  induce(sorted);
  return sa;
}

}  // namespace

saint_t divsufsort(const sauchar_t* T, saidx_t* SA, saidx_t n) {
  if (n < 0 || (n > 0 && (!T || !SA))) {
    return -1;
  }
  std::vector<int> symbols(T, T + n);
  std::vector<int> sa = InducedSuffixArray(symbols, 255);
  std::copy(sa.begin(), sa.end(), SA);
  return 0;
}
