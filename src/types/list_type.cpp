// The list! handler: a doubly linked list over a value series. Node k
// (k >= 2) keeps its value in cell k - 2 and its links in entry k of the
// link series; entry 0 links the first and last nodes, entry 1 heads the
// chain of free nodes. Values never move; removed nodes are reused first.

#include <algorithm>
#include <cstring>
#include <vector>

#include "eval/error.h"
#include "eval/frame.h"
#include "types/compare.h"
#include "types/dispatch.h"
#include "types/series_internal.h"
#include "values/action_list.h"

namespace {

// Marks a free node: it stands in the node's prev field, where a linked node holds a node number
// or 0.
constexpr uint32_t Removed = 0xFFFFFFFF;

// Both fields hold node numbers, with 0 meaning none. Entry 0 turns the chain into a ring of
// sorts: next is the first node, prev the last. In entry 1, next heads the free chain and prev
// counts the free nodes. A list of three values has entry 0 = {2, 4}, entry 1 = {0, 0} and nodes 2
// = {3, 0}, 3 = {4, 2}, 4 = {0, 3}.
struct Link {
    uint32_t next;
    uint32_t prev;
};
// The link series is raw bytes viewed as an array of Link, so its unit size and this struct must
// agree.
static_assert(sizeof(Link) == 8);

// The pointer goes straight into the series data: fetch it again after anything that can grow the
// link series, as take_nodes does.
Link* links(const ValueCell* v) { return reinterpret_cast<Link*>(cell_extra(v)->data); }
// Counts entries 0 and 1 and the free nodes too, so it is the upper bound for node numbers and not
// the length of the list.
uint32_t link_count(const ValueCell* v) { return cell_extra(v)->tail; }
uint32_t first_node(const ValueCell* v) { return links(v)[0].next; }
uint32_t last_node(const ValueCell* v) { return links(v)[0].prev; }

// The range test comes first, so a stale or foreign number never reads outside the link series.
// Node 0, the tail, is not live: callers that accept the tail test for it separately.
bool live_node(const ValueCell* v, uint32_t n) { return n >= 2 && n < link_count(v) && links(v)[n].prev != Removed; }

// Needs n >= 2: for 0 the subtraction would wrap around to a huge index.
ValueCell* node_value(const ValueCell* v, uint32_t n) { return block_at(cell_series(v), n - 2); }

// One step forward; the tail stays at the tail.
uint32_t step_next(const ValueCell* v, uint32_t n) { return n ? links(v)[n].next : 0; }
// One step back; from the tail to the last node, the first node has none (0).
uint32_t step_prev(const ValueCell* v, uint32_t n) { return n ? links(v)[n].prev : last_node(v); }

// A list value keeps its node number while other values on the same list remove nodes, so the
// position has to be tested before its links are followed. The tail (0) is always valid.
void check_list_position(const ValueCell* v) {
    const uint32_t n = cell_index(v);
    if (n && !live_node(v, n)) raise(ErrorCode::PastEnd);
}

// The nodes from [from] to the tail, in order (bounded by the link count so
// a damaged chain cannot loop).
std::vector<uint32_t> nodes_from(const ValueCell* v, uint32_t from) {
    // The result is a snapshot of node numbers. Starting from 0 gives an empty vector, which is
    // why the length measured at the tail is 0.
    std::vector<uint32_t> out;
    uint32_t guard = link_count(v);
    for (uint32_t n = from; n && guard--; n = links(v)[n].next) out.push_back(n);
    return out;
}

// The zero-based index of [node]. For node 0 the loop runs to the end and gives the whole length,
// which list_part relies on to place the tail after every node.
uint32_t nodes_before(const ValueCell* v, uint32_t node) {
    uint32_t count = 0;
    uint32_t guard = link_count(v);
    for (uint32_t n = first_node(v); n && n != node && guard--; n = links(v)[n].next) ++count;
    return count;
}

// Takes [count] nodes (free ones first) and returns them; the values are
// set to none. May collect: [v] must be reachable.
std::vector<uint32_t> take_nodes(const ValueCell* v, uint64_t count) {
    std::vector<uint32_t> out;
    // Pops nodes off the free chain, keeping the free count in entry 1 in step. The popped nodes
    // still carry Removed and their old next, so they only become live once link_before has set
    // their links.
    while (count && links(v)[1].next) {
        const uint32_t n = links(v)[1].next;
        links(v)[1].next = links(v)[n].next;
        links(v)[1].prev -= 1;
        out.push_back(n);
        --count;
    }
    if (count) {
        if (count > SeriesMaxBytes / sizeof(ValueCell)) raise(ErrorCode::NoMemory);
        Series* values = cell_series(v);
        // Read before the growth, since it derives from the old tail: with 3 cells in use, nodes 2
        // to 4 exist and the first new node is 5, whose value is cell 3.
        const uint32_t first_new = values->tail + 2;
        expand_series(values, values->tail, count);
        // The gap must hold valid cells before the next allocation collects.
        for (uint64_t k = 0; k < count; ++k) set_none(block_at(values, first_new - 2 + static_cast<uint32_t>(k)));
        terminate_series(values);
        Series* l = cell_extra(v);
        // The link series grows by the same count, so that entry k goes on matching cell k - 2.
        // This step may collect, which is why the new cells were filled beforehand.
        expand_series(l, l->tail, count);
        for (uint64_t k = 0; k < count; ++k) out.push_back(first_new + static_cast<uint32_t>(k));
    }
    // Reused nodes were left unset by unlink_run; this brings them to the same state as the new
    // ones.
    for (uint32_t n : out) set_none(node_value(v, n));
    return out;
}

// Links [nodes] in order just before [before] (0 = at the end).
void link_before(const ValueCell* v, const std::vector<uint32_t>& nodes, uint32_t before) {
    // Linking 5 and 6 before 3 in the chain 2, 3 gives 2, 5, 6, 3: the loop sets 5.prev = 2,
    // 2.next = 5, 6.prev = 5 and 5.next = 6, and the code after it sets 6.next = 3 and 3.prev = 6.
    Link* l = links(v);
    uint32_t prev = before ? l[before].prev : l[0].prev;
    for (uint32_t n : nodes) {
        l[n].prev = prev;
        if (prev) l[prev].next = n;
        else l[0].next = n;
        prev = n;
    }
    // back() needs at least one node; with none the chain has not been touched.
    if (nodes.empty()) return;
    // The last node's next must be written even when it is 0, because a reused node still holds
    // its link in the free chain.
    l[nodes.back()].next = before;
    if (before) l[before].prev = nodes.back();
    else l[0].prev = nodes.back();
}

// Unlinks [count] nodes from [from]; returns the node after them.
uint32_t unlink_run(const ValueCell* v, uint32_t from, uint64_t count) {
    // [from] must be a live node, not the tail: entry 0 is no node, and its links must not go onto
    // the free chain. Callers test for 0 first.
    Link* l = links(v);
    const uint32_t before = l[from].prev;
    uint32_t n = from;
    // Stops at the tail whatever the count, so UINT64_MAX serves as "all the rest".
    while (n && count--) {
        // Read before the next line reuses the field for the free chain.
        const uint32_t next = l[n].next;
        l[n].next = l[1].next;
        l[n].prev = Removed;
        l[1].next = n;
        l[1].prev += 1;
        // Drops the value, so that a free node does not keep whatever it referred to alive.
        set_unset(node_value(v, n));
        n = next;
    }
    // Closes the gap, going through entry 0 where the run touched either end. Unlinking two nodes
    // from 3 in 2, 3, 4, 5 leaves 2 and 5 joined and the free chain starting 4, 3, so the node
    // removed last is reused first.
    if (before) l[before].next = n;
    else l[0].next = n;
    if (n) l[n].prev = before;
    else l[0].prev = before;
    return n;
}

// --- navigation helpers ------------------------------------------------------

// Walks like pick: n >= 1 goes n - 1 steps forward, n <= -1 goes -n steps
// back. Returns false when the walk leaves the list; [clamped] is where
// `at` stops.
bool walk(const ValueCell* v, int64_t n, uint32_t& node, uint32_t& clamped) {
    // From node 3 of 2, 3, 4: n = 1 stays on 3, n = 2 reaches 4, and n = 3 leaves the list with
    // [clamped] at the tail (0). n = -1 reaches 2, while n = -2 fails with [clamped] on 2. From
    // the tail, n = -1 is the last node.
    uint32_t p = cell_index(v);
    if (n >= 1) {
        for (int64_t k = 1; k < n; ++k) {
            if (!p) break;
            p = step_next(v, p);
        }
        node = clamped = p;
        return p != 0;
    }
    for (int64_t k = 0; k < -n; ++k) {
        const uint32_t q = step_prev(v, p);
        if (!q) {
            node = 0;
            // Going back too far stops at the first node. Only an empty list gets here with p = 0,
            // and then first_node is 0 as well.
            clamped = p ? p : first_node(v);
            return false;
        }
        p = q;
    }
    node = clamped = p;
    return p != 0;
}

// The count a /part range gives: a number, or a position in the same list
// (the nodes between the two); anything else is not a range.
int64_t list_part(const ValueCell* v, const ValueCell* range) {
    // The result may be negative: a range position that lies before [v] counts backwards, and
    // callers decide what that means. With [v] on the second value and the range on the fourth, it
    // is 3 - 1 = 2.
    if (range->type == TypeInteger || range->type == TypeDecimal) return number_arg(range);
    if (range->type == TypeList && range->d1 == v->d1) {
        // The tail (node 0) comes after every node.
        return static_cast<int64_t>(nodes_before(v, cell_index(range))) - nodes_before(v, cell_index(v));
    }
    ValueCell copy = *range;
    raise1(ErrorCode::InvalidPart, &copy);
}

// Moves the given cell itself and returns it, so an action's result is usually its own first
// argument with a new position.
ValueCell* list_at(ValueCell* v, uint32_t node) {
    v->d2 = node;
    return v;
}

// --- searching ----------------------------------------------------------------------

enum FindArg : uint32_t {
    FSeries, FValue, FPart, FRange, FOnly, FCase, FAny, FWith, FWild, FSkip, FSize, FMatch, FTail, FLast, FReverse
};

// Copies the values of the whole list, in chain order, into a temporary block, searches that with
// the block routines and turns the index found back into a node through [all]. The whole list is
// copied, not just the part after the position, because a search may also look backwards.
ValueCell* list_find(Frame frame, unsigned action) {
    ValueCell* v = frame_arg(frame, 0);
    const bool is_find = action == ActFind;
    const std::vector<uint32_t> all = nodes_from(v, first_node(v));
    const uint32_t pos = cell_index(v) ? nodes_before(v, cell_index(v)) : static_cast<uint32_t>(all.size());
    GuardScope scope;
    Series* values = make_block(all.size());
    guard_push(values);
    for (size_t i = 0; i < all.size(); ++i) *block_at(values, static_cast<uint32_t>(i)) = *node_value(v, all[i]);
    // The tail and end marker are set before pattern_cells and the search see the block.
    values->tail = static_cast<uint32_t>(all.size());
    set_end(block_at(values, values->tail));
    ValueCell single;
    const CellRun run = pattern_cells(frame_arg(frame, FValue), arg_given(frame, FOnly), nullptr, &single);
    // An empty pattern finds nothing.
    if (run.count == 0) return none_cell();
    SearchOptions o;
    o.case_sensitive = arg_given(frame, FCase);
    if (arg_given(frame, FSkip)) {
        const int32_t n = cell_int(frame_arg(frame, FSize));
        o.skip = n < 1 ? 1 : static_cast<uint32_t>(n);
    }
    uint32_t start = pos;
    uint32_t length = values->tail - pos;
    if (arg_given(frame, FPart)) {
        const int64_t n = list_part(v, frame_arg(frame, FRange));
        // A positive range is cut to what is left after the position. A negative one covers cells
        // before it, cut at the head: at index 4, -2 searches from index 2 over 2 cells.
        if (n >= 0) length = n < length ? static_cast<uint32_t>(n) : length;
        else {
            const uint32_t m = static_cast<uint32_t>(-n < start ? -n : start);
            start -= m;
            length = m;
        }
    }
    const bool reverse = is_find && arg_given(frame, FReverse);
    if (reverse) {
        // Searches what lies before the position, from there towards the head.
        length = start;
        start = 0;
        o.backwards = true;
    } else if (is_find && arg_given(frame, FLast)) {
        o.backwards = true;
    }
    int64_t at;
    const bool match = is_find && arg_given(frame, FMatch), tail = is_find && arg_given(frame, FTail);
    if (match && tail) {
        // With both refinements the pattern is compared with the last cells of the list, and the
        // result is where it begins: 5 values and a pattern of 2 give index 3. The match may not
        // begin before the start of the search.
        const uint32_t c = values->tail >= run.count ? values->tail - run.count : 0;
        at = values->tail >= run.count && c >= start && match_cells_at(values, c, run, o.case_sensitive) ? c : -1;
        return at < 0 ? none_cell() : list_at(v, all[static_cast<size_t>(at)]);
    }
    if (match) {
        // The pattern has to fit inside the searched range, not merely inside the list.
        if (run.count > length || !match_cells_at(values, start, run, o.case_sensitive)) return none_cell();
        at = start;
    } else {
        at = find_in_block(values, start, length, run, o);
    }
    if (at < 0) return none_cell();
    // The index just past the match. For select it is the value returned; for find with match or
    // tail it is the new position, which becomes the tail when the match ends the list.
    const size_t end = static_cast<size_t>(at) + run.count;
    if (!is_find) return end < all.size() ? node_value(v, all[end]) : none_cell();
    if (match || tail) return list_at(v, end < all.size() ? all[end] : 0);
    return list_at(v, all[static_cast<size_t>(at)]);
}

// --- modification ---------------------------------------------------------------------

enum ModifyArg : uint32_t { MSeries, MValue, MPart, MRange, MOnly, MDup, MCount };

// Change overwrites nodes from the position on and then removes the surplus or adds what is
// lacking; insert only adds. Both leave the returned position just after the last value written.
ValueCell* list_modify(Frame frame, unsigned action) {
    ValueCell* v = frame_arg(frame, MSeries);
    const ValueCell list = *v;
    // Taking nodes may collect, so the list and the value are held as saved copies, independent of
    // the frame.
    ValueSave keep(&list);
    GuardScope scope;
    ValueCell single;
    const ValueCell value = *frame_arg(frame, MValue);
    ValueSave keep_value(&value);
    CellRun run = pattern_cells(&value, arg_given(frame, MOnly), &list, &single);
    // The run may view the list's own value series: copy it before we grow it.
    if (run.series == cell_series(&list) || value.type == TypeList) {
        Series* b = copy_block(run.series, run.start, run.count, false);
        b->tail = run.count;
        set_end(block_at(b, run.count));
        guard_push(b);
        run.series = b;
        run.start = 0;
    }
    uint64_t dup = 1;
    if (arg_given(frame, MDup)) {
        const int64_t n = number_arg(frame_arg(frame, MCount));
        // A negative repeat count writes nothing.
        dup = n < 0 ? 0 : static_cast<uint64_t>(n);
    }
    const bool is_change = action == ActChange;
    bool part_limits_target = false;
    uint64_t replaced = 0;
    if (arg_given(frame, MPart)) {
        const int64_t n = list_part(&list, frame_arg(frame, MRange));
        const uint64_t count = n < 0 ? 0 : static_cast<uint64_t>(n);
        // The range means different things: for change it is the number of existing nodes to
        // replace, for insert the number of source values to use.
        if (is_change) {
            part_limits_target = true;
            replaced = count;
        } else if (count < run.count) {
            run.count = static_cast<uint32_t>(count);
        }
    }
    // Dividing rather than multiplying keeps the test itself from overflowing, and testing
    // run.count first avoids a division by zero.
    if (run.count && dup > SeriesMaxBytes / sizeof(ValueCell) / run.count) raise(ErrorCode::NoMemory);
    const uint64_t total = static_cast<uint64_t>(run.count) * dup;
    uint32_t node = cell_index(&list);
    uint64_t written = 0;
    if (is_change) {
        // Overwrite existing nodes first.
        const uint64_t limit = part_limits_target ? (replaced < total ? replaced : total) : total;
        // With a range of 3 and 2 values, two nodes are overwritten and one is unlinked below.
        // With a range of 1 and 3 values, one is overwritten and two new nodes follow it. Without
        // a range, nodes are overwritten until the values or the list run out. The remainder
        // repeats the run for each duplicate.
        while (node && written < limit) {
            *node_value(&list, node) = *run.at(static_cast<uint32_t>(written % (run.count ? run.count : 1)));
            node = step_next(&list, node);
            ++written;
        }
        if (part_limits_target && replaced > written && node) {
            node = unlink_run(&list, node, replaced - written);
        }
    }
    // Insert arrives with nothing written, so all its values go in before the current node; at the
    // tail (node 0) they are appended.
    if (written < total) {
        const std::vector<uint32_t> fresh = take_nodes(&list, total - written);
        for (size_t k = 0; k < fresh.size(); ++k)
            *node_value(&list, fresh[k]) = *run.at(static_cast<uint32_t>((written + k) % run.count));
        // Linked only after the values are in place. [node] is still the node that follows the new
        // ones.
        link_before(&list, fresh, node);
    }
    ValueCell* r = frame_arg(frame, MSeries);
    *r = list;
    r->d2 = node;
    return r;
}

// --- sort and random ------------------------------------------------------------------------

ValueCell* list_sort(Frame frame) {
    // Sorts the values in a temporary block and writes them back to the same nodes, so no link
    // changes and other positions on the list stay on their nodes.
    ValueCell* v = frame_arg(frame, 0);
    std::vector<uint32_t> nodes = nodes_from(v, cell_index(v));
    if (arg_given(frame, 6)) {
        const int64_t n = number_arg(frame_arg(frame, 7));
        if (n < 0) {
            ValueCell bad = *frame_arg(frame, 7);
            raise1(ErrorCode::InvalidArg, &bad);
        }
        // Unlike a range that is cut to size, a count beyond the remaining nodes is an error here.
        if (static_cast<uint64_t>(n) > nodes.size()) raise(ErrorCode::PastEnd);
        nodes.resize(static_cast<size_t>(n));
    }
    const ValueCell list = *v;
    ValueSave keep(&list);
    Series* b = make_block(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) *block_at(b, static_cast<uint32_t>(i)) = *node_value(&list, nodes[i]);
    b->tail = static_cast<uint32_t>(nodes.size());
    set_end(block_at(b, b->tail));
    ValueCell temp;
    // Wraps the block in a value so that it stays reachable while the sort runs a comparator.
    set_series(&temp, TypeBlock, b, 0);
    ValueSave keep_temp(&temp);
    if (nodes.size() >= 2) sort_series_value(frame, &temp, b->tail);
    // The comparator may have changed the list: write back only live nodes.
    for (size_t i = 0; i < nodes.size() && i < b->tail; ++i)
        if (live_node(&list, nodes[i])) *node_value(&list, nodes[i]) = *block_at(b, static_cast<uint32_t>(i));
    ValueCell* r = frame_arg(frame, 0);
    *r = list;
    return r;
}

ValueCell* list_random(Frame frame) {
    ValueCell* v = frame_arg(frame, 0);
    const bool secure = arg_given(frame, 2);
    // Works on a copy of the values from the position on: the result is a new list, and the
    // original keeps its order.
    Series* b = list_to_block(v);
    SeriesGuard guard(b);
    if (arg_given(frame, 3)) {
        // Also keeps the remainder below from dividing by zero.
        if (b->tail == 0) return none_cell();
        ValueCell* r = result_cell();
        *r = *block_at(b, series_random_number(secure) % b->tail);
        return r;
    }
    const uint32_t n = b->tail;
    // Each step swaps a random cell from the unshuffled rest into place i. With n = 3, j is drawn
    // from 0 to 2, then 1 to 2, then 2; n - i is at least 1 throughout.
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t j = i + series_random_number(secure) % (n - i);
        std::swap(*block_at(b, i), *block_at(b, j));
    }
    CellRun run;
    run.series = b;
    run.count = n;
    ValueCell* r = result_cell();
    make_list_of(r, run);
    return r;
}

// --- comparison ------------------------------------------------------------------------

ValueCell* list_compare(ValueCell* a, const ValueCell* b, unsigned action) {
    if (b->type != TypeList) {
        // Another type is simply not equal to a list, but it has no order relative to one.
        switch (action) {
        case ActSameQ:
        case ActEqualQ:
        case ActStrictEqualQ:
            return false_cell();
        case ActNotEqualQ:
        case ActStrictNotEqualQ:
            return true_cell();
        default:
            expect_types(TypeList, b->type);
        }
    }
    // list_handler has tested the position of [a] only.
    check_list_position(b);
    // Same means the same value series and the same node; equal contents are not enough.
    if (action == ActSameQ) return logic_cell(a->d1 == b->d1 && a->d2 == b->d2);
    const bool strict = action == ActStrictEqualQ || action == ActStrictNotEqualQ;
    const int c = compare_values(a, b, strict);
    switch (action) {
    case ActEqualQ:
    case ActStrictEqualQ: return logic_cell(c == 0);
    case ActNotEqualQ:
    case ActStrictNotEqualQ: return logic_cell(c != 0);
    case ActGreaterQ: return logic_cell(c > 0);
    case ActLesserQ: return logic_cell(c < 0);
    case ActGreaterOrEqualQ: return logic_cell(c >= 0);
    case ActLesserOrEqualQ: return logic_cell(c <= 0);
    // On a tie both minimum and maximum (the default case) return the first argument.
    case ActMinimum: return c <= 0 ? a : const_cast<ValueCell*>(b);
    default: return c >= 0 ? a : const_cast<ValueCell*>(b);
    }
}

// --- make ---------------------------------------------------------------------------------

ValueCell* list_make(Frame frame) {
    const ValueCell spec = *frame_arg(frame, 1);
    ValueSave keep(&spec);
    ValueCell* r = result_cell();
    CellRun run;
    if (spec.type == TypeNone || spec.type == TypeInteger || spec.type == TypeDecimal) {
        // A number only sizes this block and the list comes out empty; a negative one counts as 0.
        Series* empty = make_block(spec.type == TypeNone ? 0 : static_cast<size_t>(number_arg(&spec) < 0 ? 0 : number_arg(&spec)));
        SeriesGuard g(empty);
        run.series = empty;
        make_list_of(r, run);
        return r;
    }
    if (spec.type == TypeList) {
        // list_handler passes make and to on before its position test, so the source is tested
        // here.
        check_list_position(&spec);
        Series* b = list_to_block(&spec);
        SeriesGuard g(b);
        run.series = b;
        run.count = b->tail;
        make_list_of(r, run);
        return r;
    }
    if (is_block_kind(spec.type)) {
        // Must come before the subtraction below, which would wrap around if the position were
        // past the tail.
        check_position(&spec);
        run.series = cell_series(&spec);
        run.start = cell_index(&spec);
        run.count = run.series->tail - run.start;
        make_list_of(r, run);
        return r;
    }
    raise1(ErrorCode::InvalidArg, &spec);
}

ValueCell* list_copy(Frame frame) {
    ValueCell* v = frame_arg(frame, 0);
    Series* b = list_to_block(v);
    SeriesGuard guard(b);
    if (arg_given(frame, 1)) {
        const int64_t n = list_part(v, frame_arg(frame, 2));
        if (n >= 0 && n < b->tail) {
            // Shortens the private block only; the list itself is untouched.
            b->tail = static_cast<uint32_t>(n);
            set_end(block_at(b, b->tail));
        }
    }
    Series* values = arg_given(frame, 3) ? copy_block(b, 0, b->tail, true) : b;
    SeriesGuard guard_values(values);
    CellRun run;
    run.series = values;
    run.count = values->tail;
    ValueCell* r = result_cell();
    make_list_of(r, run);
    return r;
}

ValueCell* list_handler(Frame frame, unsigned action) {
    ValueCell* v = frame_arg(frame, 0);
    // Comes first because the first argument need not be a list here.
    if (action == ActMake || action == ActTo) return list_make(frame);
    // Head, tail and last do not use the position, so they still work when its node has been
    // removed, which gives a way back from a stale position.
    if (action != ActHead && action != ActTail && action != ActLast) check_list_position(v);
    const uint32_t pos = cell_index(v);
    switch (action) {
    case ActSameQ:
    case ActEqualQ:
    case ActStrictEqualQ:
    case ActNotEqualQ:
    case ActStrictNotEqualQ:
    case ActGreaterQ:
    case ActLesserQ:
    case ActGreaterOrEqualQ:
    case ActLesserOrEqualQ:
    case ActMinimum:
    case ActMaximum:
        return list_compare(v, frame_arg(frame, 1), action);
    case ActHead:
        return list_at(v, first_node(v));
    case ActTail:
        return list_at(v, 0);
    case ActHeadQ:
        // In an empty list both are 0, so it is at its head and its tail at once.
        return logic_cell(pos == first_node(v));
    case ActTailQ:
        return logic_cell(pos == 0);
    case ActNext:
        return list_at(v, step_next(v, pos));
    case ActBack: {
        const uint32_t p = step_prev(v, pos);
        // At the first node there is nothing before, and the position stays.
        return list_at(v, p ? p : pos);
    }
    case ActSkip: {
        // Stops at either end instead of failing: at the tail going forward, at the first node
        // going back.
        const int64_t n = number_arg(frame_arg(frame, 1));
        uint32_t p = pos;
        if (n >= 0)
            for (int64_t k = 0; k < n && p; ++k) p = step_next(v, p);
        else
            for (int64_t k = 0; k < -n; ++k) {
                const uint32_t q = step_prev(v, p);
                if (!q) break;
                p = q;
            }
        return list_at(v, p);
    }
    case ActIndexQ:
    case ActLengthQ: {
        // At the tail of a 3-value list the index is 4 and the length 0.
        const uint32_t before = pos ? nodes_before(v, pos) : static_cast<uint32_t>(nodes_from(v, first_node(v)).size());
        ValueCell* r = result_cell();
        if (action == ActIndexQ) set_integer(r, static_cast<int32_t>(before + 1));
        else set_integer(r, static_cast<int32_t>(nodes_from(v, pos).size()));
        return r;
    }
    case ActAt:
    case ActPick:
    case ActPoke: {
        const ValueCell index = *frame_arg(frame, 1);
        const int64_t n = number_arg(&index);
        uint32_t node = pos, clamped = pos;
        // Index 0 is no step in either direction, so walk is not asked: at keeps its position and
        // pick gives none.
        const bool inside = n == 0 ? pos != 0 : walk(v, n, node, clamped);
        if (action == ActAt) return list_at(v, n == 0 ? pos : clamped);
        if (action == ActPick) return n == 0 || !inside ? none_cell() : node_value(v, node);
        if (!inside) raise(ErrorCode::PastEnd);
        *node_value(v, node) = *frame_arg(frame, 2);
        return v;
    }
    case ActFirst:
    case ActSecond:
    case ActThird:
    case ActFourth:
    case ActFifth: {
        uint32_t p = pos;
        // Relies on ActFirst to ActFifth being consecutive: third takes two steps.
        for (unsigned k = ActFirst; k < action && p; ++k) p = step_next(v, p);
        if (!p) raise(ErrorCode::PastEnd);
        return node_value(v, p);
    }
    case ActLast:
        if (!last_node(v)) raise(ErrorCode::PastEnd);
        return node_value(v, last_node(v));
    case ActPath: {
        const ValueCell selector = *frame_arg(frame, 1);
        const ValueCell* store = frame_arg(frame, 2);
        uint32_t node = 0;
        if (selector.type == TypeInteger) {
            uint32_t clamped;
            const int64_t n = cell_int(&selector);
            const bool inside = n == 0 ? false : walk(v, n, node, clamped);
            // An unset store argument means the path is being read; any other value is written to
            // the node.
            if (store->type == TypeUnset) return inside ? node_value(v, node) : none_cell();
            if (!inside) raise(ErrorCode::PastEnd);
        } else {
            GuardScope scope;
            ValueCell single;
            const CellRun run = pattern_cells(&selector, true, nullptr, &single);
            // Any other selector is looked up from the position on, and the node after the match
            // is meant: in a b c d, selecting b means c. A match on the last node leaves [node] at
            // 0 and fails just as no match does.
            for (uint32_t p = pos; p; p = step_next(v, p))
                if (cell_matches(node_value(v, p), run.at(0), true, false)) {
                    node = step_next(v, p);
                    break;
                }
            if (!node) raise1(ErrorCode::InvalidPath, &selector);
            if (store->type == TypeUnset) return node_value(v, node);
        }
        *node_value(v, node) = *store;
        return frame_arg(frame, 2);
    }
    case ActFind:
    case ActSelect:
        return list_find(frame, action);
    case ActInsert:
    case ActChange:
        return list_modify(frame, action);
    case ActRemove: {
        if (!pos) return v;
        uint64_t count = 1;
        if (arg_given(frame, 1)) {
            const int64_t n = list_part(v, frame_arg(frame, 2));
            // A range that ends before the position removes nothing.
            count = n < 0 ? 0 : static_cast<uint64_t>(n);
        }
        if (count == 0) return v;
        return list_at(v, unlink_run(v, pos, count));
    }
    case ActClear:
        if (pos) unlink_run(v, pos, UINT64_MAX);
        return list_at(v, 0);
    case ActCopy:
        return list_copy(frame);
    case ActSort:
        return list_sort(frame);
    case ActRandom:
        return list_random(frame);
    default:
        cannot_use(TypeList, action);
    }
}

}  // namespace

// The values from the list's position to its tail, in order, in a new block. It is no longer
// guarded on return, so callers must guard it before they allocate.
Series* list_to_block(const ValueCell* list) {
    const std::vector<uint32_t> nodes = nodes_from(list, cell_index(list));
    Series* values = cell_series(list);
    SeriesGuard guard(values);
    Series* b = make_block(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) *block_at(b, static_cast<uint32_t>(i)) = *block_at(values, nodes[i] - 2);
    b->tail = static_cast<uint32_t>(nodes.size());
    set_end(block_at(b, b->tail));
    return b;
}

// Builds a new list with its own copy of the run's cells, positioned on the first node. The cells
// are copied with one memcpy, so the run must be contiguous.
void make_list_of(ValueCell* out, const CellRun& run) {
    Series* src = run.series;
    SeriesGuard guard_src(src);
    const uint32_t n = run.count;
    Series* values = make_block(n ? n : 1);
    SeriesGuard guard(values);
    if (n) std::memcpy(block_at(values, 0), run.at(0), static_cast<size_t>(n) * sizeof(ValueCell));
    values->tail = n;
    set_end(block_at(values, n));
    // Room for the two head entries, n nodes and one spare; the tail leaves the spare out.
    Series* l = make_series(static_cast<uint64_t>(n) + 3, sizeof(Link));
    l->tail = n + 2;
    Link* link = reinterpret_cast<Link*>(l->data);
    // For n = 3 this gives {2, 4}, and the loop below gives nodes 2 = {3, 0}, 3 = {4, 2}, 4 = {0,
    // 3}. An empty list has 0 at both ends.
    link[0] = {n ? 2u : 0u, n ? n + 1 : 0u};
    link[1] = {0, 0};
    for (uint32_t k = 2; k < n + 2; ++k) link[k] = {k + 1 < n + 2 ? k + 1 : 0u, k > 2 ? k - 1 : 0u};
    ValueCell v;
    set_series(&v, TypeList, values, n ? 2 : 0);
    // Ties the link series to the value; cell_extra must find it before any helper above can be
    // used on the list. [out] is written last, when the value is complete.
    v.d3 = series_handle(l);
    *out = v;
}

void list_values(const ValueCell* list, ValueCell* out) {
    Series* b = list_to_block(list);
    set_series(out, TypeBlock, b, 0);
}

void list_of_block(const ValueCell* block, ValueCell* out) {
    Series* s = cell_series(block);
    // A block position beyond the tail gives an empty list.
    const uint32_t at = std::min(cell_index(block), s->tail);
    CellRun run;
    run.series = s;
    run.start = at;
    run.count = s->tail - at;
    make_list_of(out, run);
}

// The node numbers that list_remove_values takes, in the order its [drop] flags must follow.
std::vector<uint32_t> list_nodes(const ValueCell* list) { return nodes_from(list, cell_index(list)); }

void list_remove_values(const ValueCell* list, const std::vector<uint32_t>& nodes, const std::vector<bool>& drop) {
    // The kept values move up into the first nodes and the surplus nodes
    // go, so the list's own position stays valid while anything is kept.
    std::vector<uint32_t> live;
    std::vector<bool> dropped;
    for (size_t k = 0; k < nodes.size(); ++k) {
        // Nodes removed since the numbers were collected are skipped. A node without a flag in
        // [drop] is kept.
        if (!live_node(list, nodes[k])) continue;
        live.push_back(nodes[k]);
        dropped.push_back(k < drop.size() && drop[k]);
    }
    size_t out = 0;
    // With a, b, c in nodes 2, 3, 4 and b dropped, c moves to node 3 and node 4 is unlinked. [out]
    // never passes k, so no value is overwritten before it has been moved.
    for (size_t k = 0; k < live.size(); ++k) {
        if (dropped[k]) continue;
        if (out != k) *node_value(list, live[out]) = *node_value(list, live[k]);
        ++out;
    }
    // One at a time, so the surplus nodes need not be neighbours in the chain.
    for (size_t k = out; k < live.size(); ++k) unlink_run(list, live[k], 1);
}

void list_reverse(const ValueCell* list, const ValueCell* range) {
    std::vector<uint32_t> nodes = nodes_from(list, cell_index(list));
    if (range) {
        const int64_t n = list_part(list, range);
        // An integer below 1 is an error, whereas a position before the list's own gives a
        // negative count and reverses nothing.
        if (range->type == TypeInteger && n < 1) raise1(ErrorCode::OutOfRange, range);
        if (n < 0) nodes.clear();
        else if (static_cast<uint64_t>(n) < nodes.size()) nodes.resize(static_cast<size_t>(n));
    }
    // Swaps values from both ends inwards and leaves the links alone: of five, 0 and 4, then 1 and
    // 3, while the middle one stays. j is one past the right-hand value, so an empty vector never
    // enters the loop.
    for (size_t i = 0, j = nodes.size(); j > i + 1; ++i, --j)
        std::swap(*node_value(list, nodes[i]), *node_value(list, nodes[j - 1]));
}

void register_list_handler() { set_action_handler(TypeList, list_handler); }
