/*
 * Gives the dehaze stages a plane type that is cheap to copy, since a copy raises a count instead
 * of moving samples. Element access goes through the shared block plus offset and stride, so a
 * write through one copy shows in the others. shift_right, half, lut and a resize to a new size
 * return a fresh buffer, while fill, clamp and the compound operators change the shared one in
 * place. The bits field travels with the plane and sets the bin count in histogram and the shift
 * in convert_bits. A default-constructed matrix has no block, so assign it before calling row or
 * begin.
 */
#pragma once
// MAT<T>: pipesim's row-major matrix with a bit depth, its elements in a
// reference-counted buffer shared by every copy. Only `at` checks its indices
// (a bad index prints to stderr and aborts); the other operations trust the
// caller. Single-threaded: the count is a plain integer.
//
// Ownership: the last matrix that refers to a buffer frees it, unless the
// buffer was wrapped from outside (then only the shared block is freed).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pipesim/color/dehaze/plane_pool.h"
#include "pipesim/console.h"

namespace pipesim {

// Shared by the copies of one matrix; refcount is the number of MAT objects that point here.
template <class T>
struct MatBlock {
  T* data;
  int32_t refcount;
  bool external;
};

template <class T>
class MAT {
 public:
  // stride and offset count elements, not bytes.
  int32_t stride = 0;
  int32_t offset = 0;
  T* data = nullptr;
  MatBlock<T>* block = nullptr;
  int32_t cols = 0;
  int32_t rows = 0;
  // The nominal sample depth, which may be smaller than T can hold; storing a value does not check
  // it.
  int32_t bits = 0;

  static constexpr int32_t kDefaultBits = static_cast<int32_t>(8 * sizeof(T));

  MAT() = default;
  MAT(int32_t r, int32_t c) : MAT(r, c, kDefaultBits) {}
  MAT(int32_t r, int32_t c, int32_t b) { allocate(r, c, b, true); }
  // A matrix whose every element the caller writes before reading any: its
  // buffer is not cleared.
  struct Uncleared {};
  MAT(int32_t r, int32_t c, int32_t b, Uncleared) { allocate(r, c, b, false); }
  // Wraps an outside buffer; it is never freed here.
  MAT(int32_t r, int32_t c, int32_t b, T* outside) {
    stride = c;
    cols = c;
    rows = r;
    bits = b;
    data = outside;
    // An outside buffer needs a block too, because element access reads block->data and not the
    // data member.
    block = static_cast<MatBlock<T>*>(checked_calloc(1, sizeof(MatBlock<T>)));
    block->data = outside;
    block->refcount = 1;
    block->external = true;
  }
  MAT(const MAT& other)
      : stride(other.stride), offset(other.offset), data(other.data), block(other.block), cols(other.cols),
        rows(other.rows), bits(other.bits) {
    if (block) ++block->refcount;
  }
  MAT& operator=(const MAT& other) {
    // Without this test, self-assignment could free the buffer in release() and then go on using
    // it. Two different matrices on one block need no such test: the count is at least 2, so
    // release() leaves the block alive.
    if (this == &other) return *this;
    release();
    stride = other.stride;
    offset = other.offset;
    data = other.data;
    block = other.block;
    cols = other.cols;
    rows = other.rows;
    bits = other.bits;
    if (block) ++block->refcount;
    return *this;
  }
  ~MAT() { release(); }

  // Element i read row by row.
  T& at(int32_t i) {
    // An empty matrix has n = 0, so every index aborts here before i / cols could divide by zero.
    // With 4 columns, i = 6 is row 1, column 2.
    const int64_t n = static_cast<int64_t>(rows) * cols;
    if (i < 0 || i >= n) {
      std::fprintf(stderr, "at(%d) from (%d)\n", i, static_cast<int32_t>(n));
      std::abort();
    }
    return block->data[offset + (i / cols) * stride + i % cols];
  }
  T& at(int32_t r, int32_t c) {
    if (r < 0 || r >= rows || c < 0 || c >= cols) {
      std::fprintf(stderr, "at(%d,%d) from (%d,%d)\n", c, r, cols, rows);
      std::abort();
    }
    return block->data[offset + r * stride + c];
  }
  T& operator()(int32_t i) { return at(i); }
  T& operator()(int32_t r, int32_t c) { return at(r, c); }
  T& at_clamp(int32_t r, int32_t c) {
    r = r < 0 ? 0 : (r >= rows ? rows - 1 : r);
    c = c < 0 ? 0 : (c >= cols ? cols - 1 : c);
    return block->data[offset + r * stride + c];
  }
  // Walking on from here past the first row is valid only while stride equals cols, as the
  // allocating and wrapping constructors set it.
  T* begin() { return block->data + offset; }
  const T* begin() const { return block->data + offset; }
  T* row(int32_t r) { return block->data + offset + static_cast<int64_t>(r) * stride; }
  const T* row(int32_t r) const { return block->data + offset + static_cast<int64_t>(r) * stride; }
  int32_t total() const { return rows * cols; }
  int32_t step() const { return stride; }

  void fill(T v) {
    for (int32_t r = 0; r < rows; ++r) {
      T* p = row(r);
      for (int32_t c = 0; c < cols; ++c) p[c] = v;
    }
  }
  // Assigning a plain value fills the existing buffer, seen by all copies; assigning a MAT instead
  // rebinds this object to another buffer.
  MAT& operator=(T v) {
    fill(v);
    return *this;
  }
  MAT& operator+=(T v) {
    for (int32_t r = 0; r < rows; ++r) {
      T* p = row(r);
      for (int32_t c = 0; c < cols; ++c) p[c] = static_cast<T>(p[c] + v);
    }
    return *this;
  }
  MAT& operator/=(T v) {
    for (int32_t r = 0; r < rows; ++r) {
      T* p = row(r);
      for (int32_t c = 0; c < cols; ++c) p[c] = static_cast<T>(p[c] / v);
    }
    return *this;
  }
  MAT shift_right(int32_t n) const {
    // The depth drops with the samples: 10 bits shifted by 2 leaves 8, and 1023 becomes 255.
    MAT out(rows, cols, bits - n);
    for (int32_t r = 0; r < rows; ++r) {
      const T* s = row(r);
      T* d = out.row(r);
      for (int32_t c = 0; c < cols; ++c) d[c] = static_cast<T>(s[c] >> n);
    }
    return out;
  }
  void copy_from(const T* src) {
    // src is packed at cols elements per row, whatever the stride of this matrix.
    for (int32_t r = 0; r < rows; ++r) std::memcpy(row(r), src + static_cast<int64_t>(r) * cols, sizeof(T) * cols);
  }
  void copy_to(MAT<unsigned short>& dst) const {
    for (int32_t r = 0; r < rows; ++r) {
      const T* s = row(r);
      unsigned short* d = dst.row(r);
      for (int32_t c = 0; c < cols; ++c) d[c] = static_cast<unsigned short>(s[c]);
    }
  }
  // Width first. The same size shares this buffer; otherwise edges repeat.
  MAT resize(int32_t newCols, int32_t newRows) const {
    // Writes through a result of the same size therefore reach this matrix as well.
    if (newCols == cols && newRows == rows) return *this;
    MAT out(newRows, newCols, bits, Uncleared{});
    for (int32_t r = 0; r < newRows; ++r) {
      const T* s = row(r < rows ? r : rows - 1);
      T* d = out.row(r);
      const int32_t keep = newCols < cols ? newCols : cols;
      std::memcpy(d, s, sizeof(T) * keep);
      for (int32_t c = keep; c < newCols; ++c) d[c] = s[cols - 1];
    }
    return out;
  }
  // Rows 1, 3, 5 ... picked; columns filtered with (5, 6, 5) / 16.
  MAT half() const {
    MAT out((rows + 1) / 2, (cols + 1) / 2, bits, Uncleared{});
    for (int32_t i = 0; i < out.rows; ++i) {
      // With an odd row count the last output row has no odd row left and takes the final one: 5
      // rows give source rows 1, 3 and 4.
      const int32_t sr = 2 * i + 1 < rows ? 2 * i + 1 : rows - 1;
      const T* s = row(sr);
      T* d = out.row(i);
      const int32_t last = cols - 1;
      for (int32_t j = 0; j < out.cols; ++j) {
        // Indices past the right edge repeat the last column. The weights add up to 16, so flat
        // areas keep their value; 16, 32, 48 give (80 + 192 + 240) / 16 = 32.
        const int32_t c0 = 2 * j, c1 = 2 * j + 1 < last ? 2 * j + 1 : last, c2 = 2 * j + 2 < last ? 2 * j + 2 : last;
        d[j] = static_cast<T>((5 * static_cast<uint64_t>(s[c0]) + 6 * static_cast<uint64_t>(s[c1]) +
                               5 * static_cast<uint64_t>(s[c2])) / 16);
      }
    }
    return out;
  }
  void histogram(MAT<unsigned int>& hist) const {
    // One bin per value of the nominal depth, 1024 for 10 bits; a sample beyond that aborts in
    // at().
    hist = MAT<unsigned int>(1, static_cast<int32_t>(1u << bits), 32);
    hist.fill(0);
    for (int32_t r = 0; r < rows; ++r) {
      const T* s = row(r);
      for (int32_t c = 0; c < cols; ++c) ++hist.at(static_cast<int32_t>(s[c]));
    }
  }
  template <class U>
  void convert_bits(MAT<U>& dst, bool round) const {
    // dst must already have its size and depth, as its bits choose the shift. Going from 10 to 8
    // bits, d = 2 and a sample of 6 becomes 2 with rounding, 1 without.
    const int32_t d = bits - dst.bits;
    for (int32_t r = 0; r < rows; ++r) {
      const T* s = row(r);
      U* o = dst.row(r);
      for (int32_t c = 0; c < cols; ++c) {
        const uint64_t v = s[c];
        uint64_t x;
        if (d < 0) {
          x = v << -d;
        } else if (d == 0) {
          x = v;
        } else {
          x = round ? (v + (uint64_t{1} << (d - 1))) >> d : v >> d;
        }
        o[c] = static_cast<U>(x);
      }
    }
  }
  // Values at or beyond the table's end take its last entry.
  MAT lut(const MAT<unsigned int>& table) const {
    MAT out(rows, cols, bits, Uncleared{});
    const unsigned int* t = table.begin();
    // The table needs at least one entry, or this subtraction wraps.
    const uint64_t last = static_cast<uint64_t>(table.total()) - 1;
    for (int32_t r = 0; r < rows; ++r) {
      const T* s = row(r);
      T* d = out.row(r);
      for (int32_t c = 0; c < cols; ++c) {
        const uint64_t i = static_cast<uint64_t>(s[c]);
        d[c] = static_cast<T>(t[i < last ? i : last]);
      }
    }
    return out;
  }
  T sum() const {
    // The total is held in T, so for unsigned short it wraps modulo 65536.
    T total = 0;
    for (int32_t r = 0; r < rows; ++r) {
      const T* s = row(r);
      for (int32_t c = 0; c < cols; ++c) total = static_cast<T>(total + s[c]);
    }
    return total;
  }
  void clamp(T lo, T hi) {
    for (int32_t r = 0; r < rows; ++r) {
      T* p = row(r);
      for (int32_t c = 0; c < cols; ++c) {
        if (p[c] < lo) {
          p[c] = lo;
        } else if (p[c] > hi) {
          p[c] = hi;
        }
      }
    }
  }

 private:
  void allocate(int32_t r, int32_t c, int32_t b, bool clear) {
    // Rounds the element count up to a multiple of 16: 3 x 5 takes 16 elements and 17 x 1 takes
    // 32. An empty matrix still requests one element.
    const size_t count = (static_cast<size_t>(r) * static_cast<size_t>(c) + 15) / 16 * 16;
    data = static_cast<T*>(clear ? dehaze_plane_calloc(count ? count : 1, sizeof(T))
                                 : dehaze_plane_alloc(count ? count : 1, sizeof(T)));
    block = static_cast<MatBlock<T>*>(checked_calloc(1, sizeof(MatBlock<T>)));
    block->data = data;
    block->refcount = 1;
    block->external = false;
    stride = c;
    offset = 0;
    cols = c;
    rows = r;
    bits = b;
  }
  void release() {
    if (!block) return;
    if (--block->refcount == 0) {
      if (!block->external) dehaze_plane_free(block->data);
      std::free(block);
    }
    // Only the block pointer is cleared; data and the sizes keep their old values, so operator=
    // must overwrite them after this call.
    block = nullptr;
  }
};

}  // namespace pipesim
