// A store assembled from blocks split by Dask workers: the engine's plan,
// the split of one block into its run file, and the final merge. The
// result is the store `molvard partition` makes, byte for byte.
#include "engine/assemble.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "arguments.h"
#include "engine_calls.h"

namespace molvard_python {

namespace {

// Exposes each step of a store build done block by block as a Python function: arguments become
// engine structs, the engine runs inside without_gil, and results return as tuples, dicts and
// numpy arrays. The order is plan, open, split the blocks, merge their runs, write the files of id
// ranges, finish. The plan passes through the steps as a bound BlockPlan, but split_block_run and
// write_files_between take plain values read from it, so a task that splits or writes needs no
// plan object. These functions keep no state of their own between calls.
engine::BlockPlan plan_blocks(const std::vector<std::string>& inputs, const std::string& ra,
                              const std::string& dec, bool keep_going, std::size_t block_bytes) {
  engine::PartitionOptions o;
  o.inputs = inputs;
  o.ra_column = ra;
  o.dec_column = dec;
  o.keep_going = keep_going;
  return without_gil([&] { return engine::plan_blocks(o, block_bytes); });
}

py::dict open_assembly(const std::string& store, const engine::BlockPlan& plan) {
  const engine::AssemblyStart s = without_gil([&] { return engine::open_assembly(store, plan); });
  // The dict is built only after without_gil has returned, because making Python objects needs the
  // GIL; the lambda itself touches C++ values alone. The same split between engine work and
  // conversion holds in the functions below.
  py::dict d = manifest_dict(s.manifest);
  d["finished"] = s.finished;
  // Callers keep this flag for the failure path: abandon_assembly takes an argument of the same
  // name.
  d["created"] = s.created;
  return d;
}

// The flat arguments follow the order of the plan's tuples: an entry of BlockPlan.blocks gives
// input to gzip, and BlockPlan.spec gives fields to keep_going, so a caller can unpack both. Here
// ra and dec are numbers, whereas plan_blocks takes column names.
py::tuple split_block_run(const std::string& store, std::size_t k, const std::string& name,
                          std::uint32_t input, std::uint64_t begin, std::uint64_t end, bool last,
                          bool gzip, std::size_t fields, std::size_t ra, std::size_t dec,
                          bool keep_going, std::size_t memory_mib) {
  // Both structs are filled by position. begin and end share one type, as do fields, ra and dec,
  // so a swap would still compile and the engine would get the wrong values.
  const engine::BlockRange b{input, begin, end, last, gzip};
  const engine::SplitSpec spec{fields, ra, dec, keep_going};
  const engine::BlockRecord r =
      without_gil([&] { return engine::split_block_run(store, k, name, b, spec, memory_mib); });
  // A fault recorded for the block travels in the last three places as data, so the caller can
  // compare blocks before it decides what to raise. An engine Error still leaves as an exception.
  return py::make_tuple(r.rows, r.rejected, r.line_ends, r.faulty, r.fault_line, r.fault);
}

py::object block_done(const std::string& store, std::size_t k) {
  engine::BlockRecord r;
  if (!engine::block_done(store, k, r)) return py::none();
  // Has the six places of split_block_run's result, with constants for the fault, so a caller
  // reads a record taken up from an earlier run and a fresh one in the same way.
  return py::make_tuple(r.rows, r.rejected, r.line_ends, false, 0, "");
}

// Does the whole merge in one call. To spread it over tasks, take the groups from merge_rounds and
// give each to merge_run_group instead.
std::vector<std::string> merge_block_runs(const std::string& store, const engine::BlockPlan& plan,
                                          std::size_t memory_mib) {
  return without_gil([&] { return engine::merge_block_runs(store, plan, memory_mib); });
}

// The rounds as lists of (out, runs) pairs.
std::vector<std::vector<std::pair<std::string, std::vector<std::string>>>> merge_rounds(
    const std::string& store, const engine::BlockPlan& plan) {
  const auto rounds = without_gil([&] { return engine::merge_rounds(store, plan); });
  std::vector<std::vector<std::pair<std::string, std::vector<std::string>>>> out;
  for (const auto& round : rounds) {
    // The reference stays valid because out grows only at the next turn of the loop. A round
    // without groups still gets an empty list, so positions in the result match the engine's
    // rounds.
    auto& r = out.emplace_back();
    for (const engine::MergeGroup& g : round) r.emplace_back(g.out, g.runs);
  }
  return out;
}

void merge_run_group(const std::string& out, const std::vector<std::string>& runs,
                     std::size_t memory_mib) {
  // Puts one (out, runs) pair of merge_rounds back into the struct it came from; the plan is not
  // needed for this.
  without_gil([&] { engine::merge_run_group(engine::MergeGroup{out, runs}, memory_mib); });
}

void clear_stopped_writes(const std::string& store) {
  without_gil([&] { engine::clear_stopped_writes(store); });
}

std::vector<std::uint32_t> file_cuts(const std::string& store, const engine::BlockPlan& plan,
                                     std::size_t parts) {
  return without_gil([&] { return engine::file_cuts(store, plan, parts); });
}

// Takes the header and the number of inputs where other steps take the plan; inputs is a count
// here, not the list of names that BlockPlan.inputs gives.
py::tuple write_files_between(const std::string& store, const std::string& header,
                              std::size_t inputs, const std::vector<std::string>& runs,
                              std::uint32_t first_id, std::uint32_t end_id, std::size_t memory_mib,
                              bool give_back) {
  const engine::FilesWritten w = without_gil([&] {
    return engine::write_files_between(store, header, inputs, runs, first_id, end_id, memory_mib,
                                       give_back);
  });
  // Without a base object, each array constructor copies from the pointer. That copy is needed,
  // since w and its vectors are gone when the function returns.
  return py::make_tuple(
      py::array_t<std::uint32_t>(static_cast<py::ssize_t>(w.ids.size()), w.ids.data()),
      py::array_t<std::uint64_t>(static_cast<py::ssize_t>(w.rows.size()), w.rows.data()),
      py::array_t<std::uint64_t>(static_cast<py::ssize_t>(w.input_rows.size()),
                                 w.input_rows.data()));
}

// Each element of parts is a tuple as write_files_between returns it: ids, rows, rows per input.
// Their order in the list is kept in written.
py::dict finish_assembly(const std::string& store, const engine::BlockPlan& plan,
                         const py::list& parts) {
  std::vector<engine::FilesWritten> written;
  for (const py::handle part : parts) {
    // Borrowing does not check the type, so the caller must pass real tuples here, not lists or
    // other sequences.
    const py::tuple t = py::reinterpret_borrow<py::tuple>(part);
    // These flags make numpy convert another dtype or a strided array into a contiguous one of the
    // wanted type, which the reads from data() to data() + size() below rely on. An int64 array of
    // ids, for instance, arrives as uint32.
    const auto ids =
        t[0].cast<py::array_t<std::uint32_t, py::array::c_style | py::array::forcecast>>();
    const auto rows =
        t[1].cast<py::array_t<std::uint64_t, py::array::c_style | py::array::forcecast>>();
    const auto input_rows =
        t[2].cast<py::array_t<std::uint64_t, py::array::c_style | py::array::forcecast>>();
    engine::FilesWritten w;
    // Copying into vectors lets the engine work on the numbers without the GIL and without
    // depending on arrays that Python owns.
    w.ids.assign(ids.data(), ids.data() + ids.size());
    w.rows.assign(rows.data(), rows.data() + rows.size());
    w.input_rows.assign(input_rows.data(), input_rows.data() + input_rows.size());
    written.push_back(std::move(w));
  }
  const engine::Manifest m =
      without_gil([&] { return engine::finish_assembly(store, plan, written, nullptr); });
  return manifest_dict(m);
}

// Ask this before repeating a write that used give_back. If such a write started on ids 100 to 199
// and then stopped, the answer for first_id 100 and end_id 200 is true, and the runs can no longer
// serve those files.
bool runs_given_back(const std::string& store, std::uint32_t first_id, std::uint32_t end_id) {
  return without_gil([&] { return engine::runs_given_back(store, first_id, end_id); });
}

void forget_block_runs(const std::string& store) {
  without_gil([&] {
    engine::forget_block_runs(store);
    return 0;
  });
}

void abandon_assembly(const std::string& store, bool created) {
  without_gil([&] {
    engine::abandon_assembly(store, created);
    return 0;
  });
}

}  // namespace

void add_assemble(py::module_& m) {
  // No constructor and no pickling are bound, so Python gets a plan only from plan_blocks and
  // keeps it in that process; what other processes need is read through the properties.
  py::class_<engine::BlockPlan>(m, "BlockPlan", "The inputs of a store cut into blocks.")
      .def_property_readonly("inputs",
                             [](const engine::BlockPlan& p) {
                               std::vector<std::string> names;
                               for (const auto& r : p.identity.inputs) names.push_back(r.name);
                               return names;
                             })
      .def_property_readonly("header", [](const engine::BlockPlan& p) { return p.identity.header; })
      .def_property_readonly("header_lines",
                             [](const engine::BlockPlan& p) { return p.header_lines; })
      .def_property_readonly("spec",
                             [](const engine::BlockPlan& p) {
                               return py::make_tuple(p.spec.fields, p.spec.ra, p.spec.dec,
                                                     p.spec.keep_going);
                             })
      .def_property_readonly("blocks", [](const engine::BlockPlan& p) {
        // Each read of the property builds a new list, so changing it leaves the plan as it was,
        // and a loop over many blocks should read it once.
        py::list out;
        for (const engine::BlockRange& b : p.blocks)
          out.append(py::make_tuple(b.input, b.begin, b.end, b.last, b.gzip));
        return out;
      });
  m.def("plan_blocks", &plan_blocks, py::arg("inputs"), py::arg("ra"), py::arg("dec"),
        py::arg("keep_going"), py::arg("block_bytes"),
        "Every input read once: identity, header, blocks at row starts.");
  m.def("open_assembly", &open_assembly, py::arg("store"), py::arg("plan"),
        "The store checked against the plan and the run prepared (or taken up).");
  // Keyword names are tied to parameters by position alone: reordering the C++ parameters without
  // these names would silently send keywords to the wrong place.
  m.def("split_block_run", &split_block_run, py::arg("store"), py::arg("k"), py::arg("name"),
        py::arg("input"), py::arg("begin"), py::arg("end"), py::arg("last"), py::arg("gzip"),
        py::arg("fields"), py::arg("ra"), py::arg("dec"), py::arg("keep_going"),
        py::arg("memory_mib"),
        "Block K split into its run file: (rows, rejected, line_ends, faulty, fault_line, "
        "fault).");
  m.def("block_done", &block_done, py::arg("store"), py::arg("k"),
        "Block K's record when its run is done, else None.");
  m.def("merge_block_runs", &merge_block_runs, py::arg("store"), py::arg("plan"),
        py::arg("memory_mib"), "The blocks' runs merged in rounds: the runs left (at most 64).");
  m.def("merge_rounds", &merge_rounds, py::arg("store"), py::arg("plan"),
        "The rounds of merge_block_runs, each a list of (out, runs) groups that tasks may\n"
        "merge at once (merge_run_group); a round needs the one before.");
  m.def("merge_run_group", &merge_run_group, py::arg("out"), py::arg("runs"), py::arg("memory_mib"),
        "RUNS merged into OUT, then removed; safe to run again.");
  m.def("clear_stopped_writes", &clear_stopped_writes, py::arg("store"),
        "Removes the staged files that a write stopped part way left.");
  m.def("file_cuts", &file_cuts, py::arg("store"), py::arg("plan"), py::arg("parts"),
        "Cuts of the ids into PARTS ranges of about equal bytes.");
  m.def("write_files_between", &write_files_between, py::arg("store"), py::arg("header"),
        py::arg("inputs"), py::arg("runs"), py::arg("first_id"), py::arg("end_id"),
        py::arg("memory_mib"), py::arg("give_back") = false,
        "The files of a range of ids from the runs: (ids, rows of each, rows per input).\n"
        "With give_back, the runs' bytes read go back to the system as they are read.");
  // end_id is exclusive, so the defaults cover ids 0 to UINT32_MAX - 1: a call with the store
  // alone asks about any id.
  m.def("runs_given_back", &runs_given_back, py::arg("store"), py::arg("first_id") = 0,
        py::arg("end_id") = UINT32_MAX,
        "True when a write that gives back what it reads started on ids of [first_id, end_id):\n"
        "the blocks must be split again before those files are written.");
  m.def("forget_block_runs", &forget_block_runs, py::arg("store"),
        "Every block's run and record removed (the plan stays): every block is split again.");
  m.def("finish_assembly", &finish_assembly, py::arg("store"), py::arg("plan"), py::arg("parts"),
        "Rows out = rows in, counts, index, manifest; files moved into place.");
  m.def("abandon_assembly", &abandon_assembly, py::arg("store"), py::arg("created"),
        "A run that cannot finish cleared.");
}

}  // namespace molvard_python
