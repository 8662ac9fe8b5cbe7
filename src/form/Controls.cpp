/*
 * Keeps the state of each headless control and calls `changed.notify()` after every mutation, so
 * observers see each edit. ListBox keeps `items_` and `selected_` the same length and shifts
 * `itemIndex_` on inserts and removals. ListView keeps selection flags inside each row, so they
 * move with the rows. ListView also holds back notifications between beginUpdate and the matching
 * endUpdate.
 */
#include "form/Controls.h"

#include <algorithm>

#include "base/Text.h"

namespace kestrel::form {

// Ids start at 1 and only grow, so an id is never handed out twice and can be kept for
// unsubscribe.
int Notifier::subscribe(Observer observer) {
    observers_.emplace_back(nextId_, std::move(observer));
    return nextId_++;
}

// An unknown or already removed id changes nothing.
void Notifier::unsubscribe(int id) {
    std::erase_if(observers_, [id](const auto& o) { return o.first == id; });
}

void Notifier::notify() const {
    // Copy: an observer may subscribe or unsubscribe while we call it.
    const auto observers = observers_;
    for (const auto& [id, observer] : observers) observer();
}

// ---- ListBox ----

bool ListBox::isSelected(int index) const {
    return index >= 0 && index < count() && selected_[static_cast<std::size_t>(index)];
}

// Turning sorting off keeps the current order. Turning it on moves items, so the index and every
// flag are cleared rather than left on the wrong items.
void ListBox::setSorted(bool v) {
    if (sorted_ == v) return;
    sorted_ = v;
    if (sorted_) {
        std::stable_sort(items_.begin(), items_.end(), textLess);
        std::fill(selected_.begin(), selected_.end(), false);
        itemIndex_ = -1;
    }
    changed.notify();
}

int ListBox::add(const std::string& item) {
    std::size_t at = items_.size();
    // upper_bound puts the new item after any that compare equal under textLess, so ties keep
    // insertion order. With {"a","b","c"}, adding "b" lands at index 2.
    if (sorted_)
        at = static_cast<std::size_t>(
            std::upper_bound(items_.begin(), items_.end(), item, textLess) - items_.begin());
    insert(static_cast<int>(at), item);
    return static_cast<int>(at);
}

void ListBox::insert(int index, const std::string& item) {
    // Out-of-range indexes are clamped, so -5 inserts at the front and 99 appends.
    index = std::clamp(index, 0, count());
    items_.insert(items_.begin() + index, item);
    selected_.insert(selected_.begin() + index, false);
    // The current item keeps its index relative to its text: with itemIndex_ 2, inserting at 1
    // makes it 3. A value of -1 never moves because the index is at least 0.
    if (itemIndex_ >= index) ++itemIndex_;
    changed.notify();
}

void ListBox::remove(int index) {
    if (index < 0 || index >= count()) return;
    items_.erase(items_.begin() + index);
    selected_.erase(selected_.begin() + index);
    if (itemIndex_ == index)
        itemIndex_ = -1;
    else if (itemIndex_ > index)
        --itemIndex_;
    changed.notify();
}

// The item is replaced in place without re-sorting, even when `sorted_` is on.
void ListBox::setItem(int index, const std::string& item) {
    if (index < 0 || index >= count()) return;
    items_[static_cast<std::size_t>(index)] = item;
    changed.notify();
}

void ListBox::setItems(std::vector<std::string> items) {
    items_ = std::move(items);
    if (sorted_) std::stable_sort(items_.begin(), items_.end(), textLess);
    selected_.assign(items_.size(), false);
    itemIndex_ = -1;
    changed.notify();
}

void ListBox::clear() {
    setItems({});
}

int ListBox::indexOf(const std::string& item) const {
    for (int i = 0; i < count(); ++i)
        if (sameText(items_[static_cast<std::size_t>(i)], item)) return i;
    return -1;
}

// Any out-of-range index means no current item; `set` notifies only when the value actually
// changes.
void ListBox::setItemIndex(int index) {
    set(itemIndex_, index >= 0 && index < count() ? index : -1);
}

void ListBox::setSelected(int index, bool selected) {
    if (index < 0 || index >= count() || selected_[static_cast<std::size_t>(index)] == selected)
        return;
    selected_[static_cast<std::size_t>(index)] = selected;
    changed.notify();
}

// ---- ListView ----

int ListView::selectedIndex() const {
    for (int i = 0; i < count(); ++i)
        if (rows_[static_cast<std::size_t>(i)].selected) return i;
    return -1;
}

// Unlike ListBox, selection lives in each Row, so sorting carries it along and nothing is cleared.
void ListView::setSorted(bool v) {
    if (sorted_ == v) return;
    sorted_ = v;
    if (sorted_)
        std::stable_sort(rows_.begin(), rows_.end(),
                         [](const Row& a, const Row& b) { return textLess(a.caption, b.caption); });
    notifyUnlessUpdating();
}

int ListView::add(Row row) {
    auto at = rows_.end();
    // The comparator takes the caption first, as upper_bound requires, so equal captions keep
    // insertion order.
    if (sorted_)
        at = std::upper_bound(
            rows_.begin(), rows_.end(), row.caption,
            [](const std::string& c, const Row& r) { return textLess(c, r.caption); });
    const auto index = static_cast<int>(at - rows_.begin());
    rows_.insert(at, std::move(row));
    notifyUnlessUpdating();
    return index;
}

void ListView::remove(int index) {
    if (index < 0 || index >= count()) return;
    rows_.erase(rows_.begin() + index);
    notifyUnlessUpdating();
}

void ListView::setRow(int index, Row row) {
    if (index < 0 || index >= count()) return;
    rows_[static_cast<std::size_t>(index)] = std::move(row);
    notifyUnlessUpdating();
}

// An empty view returns without notifying, whereas ListBox::clear always notifies.
void ListView::clear() {
    if (rows_.empty()) return;
    rows_.clear();
    notifyUnlessUpdating();
}

int ListView::findData(std::intptr_t data) const {
    for (int i = 0; i < count(); ++i)
        if (rows_[static_cast<std::size_t>(i)].data == data) return i;
    return -1;
}

int ListView::findCaption(const std::string& caption) const {
    for (int i = 0; i < count(); ++i)
        if (sameText(rows_[static_cast<std::size_t>(i)].caption, caption)) return i;
    return -1;
}

void ListView::select(int index, bool selected) {
    if (index < 0 || index >= count()) return;
    rows_[static_cast<std::size_t>(index)].selected = selected;
    notifyUnlessUpdating();
}

void ListView::endUpdate() {
    // An endUpdate without a matching begin is ignored. Only the outermost end notifies, once,
    // even if nothing changed in between.
    if (updating_ > 0 && --updating_ == 0) changed.notify();
}

void ListView::notifyUnlessUpdating() {
    if (updating_ == 0) changed.notify();
}

// ---- StatusBar ----

void StatusBar::setPanelCount(int n) {
    // A negative count leaves no panels.
    panels_.resize(static_cast<std::size_t>(std::max(n, 0)));
    changed.notify();
}

void StatusBar::setPanel(int index, const std::string& v) {
    if (index < 0) return;
    // Writing index 3 with one panel grows the list to four, with empty new panels. Writing ""
    // there grows the list but sends no notification, because `set` sees no change.
    if (static_cast<std::size_t>(index) >= panels_.size())
        panels_.resize(static_cast<std::size_t>(index) + 1);
    set(panels_[static_cast<std::size_t>(index)], v);
}

// ---- LogMemo ----

void LogMemo::append(const std::string& text, std::uint32_t colour) {
    lines_.push_back(Line{text, colour});
    characters_ += text.size() + 1;  // the line break counts, as in a text control
    // Each append scrolls to the newest line: after three appends this is 2.
    scrolledTo_ = static_cast<int>(lines_.size()) - 1;
    changed.notify();
}

void LogMemo::clear() {
    lines_.clear();
    characters_ = 0;
    scrolledTo_ = -1;
    changed.notify();
}

}  // namespace kestrel::form
