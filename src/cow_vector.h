#pragma once
// A vector whose copies share one buffer until one of them is changed. A layer's stroke chunk is
// copied whole when an edit after an undo snapshot touches it; sharing the points and meshes makes
// that cost a reference count per list instead of a copy of every point, while each copy still
// behaves as its own value.
// Single-threaded use only: the strokes live on the main thread.
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

template <typename T>
class CowVector {
public:
    using value_type = T;
    using const_iterator = typename std::vector<T>::const_iterator;

    CowVector() = default;
    CowVector(std::initializer_list<T> items) : CowVector(std::vector<T>(items)) {}
    CowVector(std::vector<T> items) {  // NOLINT(google-explicit-constructor): a value like the vector itself
        if (!items.empty() || items.capacity() > 0) data_ = std::make_shared<std::vector<T>>(std::move(items));
    }

    const std::vector<T>& vector() const { return data_ ? *data_ : no_items(); }
    operator const std::vector<T>&() const { return vector(); }  // NOLINT(google-explicit-constructor)

    std::size_t size() const { return vector().size(); }
    std::size_t capacity() const { return vector().capacity(); }
    bool empty() const { return vector().empty(); }
    const T& operator[](std::size_t i) const { return vector()[i]; }
    const T& front() const { return vector().front(); }
    const T& back() const { return vector().back(); }
    const T* data() const { return vector().data(); }
    const_iterator begin() const { return vector().begin(); }
    const_iterator end() const { return vector().end(); }

    // The list for changing, copied first when another value shares it.
    std::vector<T>& mutate() {
        if (!data_) data_ = std::make_shared<std::vector<T>>();
        else if (data_.use_count() > 1) data_ = std::make_shared<std::vector<T>>(*data_);
        return *data_;
    }
    void push_back(const T& item) { mutate().push_back(item); }
    template <typename... Args>
    T& emplace_back(Args&&... args) {
        return mutate().emplace_back(std::forward<Args>(args)...);
    }
    void reserve(std::size_t n) { mutate().reserve(n); }
    void resize(std::size_t n) { mutate().resize(n); }
    void clear() { data_.reset(); }

    // Whether two values share one buffer (tests and diagnostics).
    bool shares_with(const CowVector& other) const { return data_ && data_ == other.data_; }

    friend bool operator==(const CowVector& a, const CowVector& b) { return a.vector() == b.vector(); }

private:
    static const std::vector<T>& no_items() {
        static const std::vector<T> none;
        return none;
    }
    std::shared_ptr<std::vector<T>> data_;
};
