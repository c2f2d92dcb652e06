// The tool table the automation server announces: a wire format, every text
// reaching clients as written here.
#include <map>
#include <optional>

#include "mcp/handler.h"

namespace fq::mcp {

namespace {

using json = nlohmann::ordered_json;

// Builds the list of tools announced to clients, each with a name, a description and a JSON schema
// for its arguments. One row of the table is a tool() call whose arguments are plain arg records;
// tool() turns those records into the schema, and tools() gathers the results in the order they
// are announced. Nothing is kept between calls. The schema only describes ranges and required
// arguments to the client, so a bound changed here has to be changed in the code that handles the
// call as well.
struct arg {
  const char* name;
  const char* type;
  const char* description;  // null: no description member
  std::optional<int> minimum;
  std::optional<int> maximum;
  bool required;
};

// One text for each tool that takes repoId, so the wording reaches clients the same everywhere.
constexpr const char* kRepoID = "Repository id: the folder path shown by Fernquill when the repository is open.";

// Marked required, so a tool that lists it also gets "repoId" in its required array.
// approval.resolve leaves it out because it works from an approval id alone.
arg repoArg() { return {"repoId", "string", kRepoID, std::nullopt, std::nullopt, true}; }

// Members in sorted order, as the writer does for every table-typed value.
Tool tool(const char* name, const char* description, const std::vector<arg>& args) {
  // The map sorts the properties by name whatever order the arguments come in. Names must be
  // unique within a tool: a repeated name would replace the earlier property yet appear twice in
  // required.
  std::map<std::string, json> props;
  // Starting from an explicit array makes a tool with no required argument write [] instead of
  // null.
  json required = json::array();
  for (const arg& a : args) {
    // Sorting by key gives description, maximum, minimum, type, and members that do not apply are
    // simply absent.
    std::map<std::string, json> members;
    if (a.description != nullptr) members["description"] = a.description;
    // The test is for presence, not for a nonzero value, so a bound of 0 is still written, as for
    // the minimum of context.
    if (a.maximum) members["maximum"] = *a.maximum;
    if (a.minimum) members["minimum"] = *a.minimum;
    members["type"] = a.type;
    json schema = json::object();
    // ordered_json keeps insertion order, so copying out of the sorted map is what makes the
    // output sorted. Filling the object directly would write the members in the order of the code
    // above.
    for (auto& [k, v] : members) schema[k] = std::move(v);
    props[a.name] = std::move(schema);
    // Unlike the properties, required keeps the order of the argument list: git_diff gives
    // ["repoId","path"] although its properties place path before repoId.
    if (a.required) required.push_back(a.name);
  }
  json properties = json::object();
  for (auto& [k, v] : props) properties[k] = std::move(v);
  json schema = json::object();
  // These four keys are inserted in alphabetical order by hand, since no map sorts them here. A
  // new key has to go in at its sorted place.
  schema["additionalProperties"] = false;
  schema["properties"] = std::move(properties);
  schema["required"] = std::move(required);
  schema["type"] = "object";
  return {name, description, std::move(schema)};
}

// For tools where the path is required. git_log spells out its own path argument because there it
// is an optional filter with another description.
arg pathArg() { return {"path", "string", "Repository-relative path.", std::nullopt, std::nullopt, true}; }

}  // namespace

// The order of the entries is the order clients see, and the tests index into it by position, so
// an entry inserted in the middle shifts those checks. Defaults and caps quoted in the
// descriptions are plain text that nothing here ties to the handler's limits; they have to be kept
// in step by hand.
std::vector<Tool> tools() {
  // Stands for an absent bound in the rows below, where the two numbers are minimum, then maximum:
  // "0, 20" allows 0 to 20, and "0, none" has no upper end.
  const auto none = std::nullopt;
  return {
      tool("git_status",
           "Read the working tree status of an open repository: branch, upstream, ahead/behind, operation state and "
           "changed paths. Read-only; it never changes the index or work tree.",
           {repoArg()}),
      tool("git_diff",
           "Return a unified diff for one path in an open repository. Choose the work tree or index with staged, or "
           "compare oldRev/newRev. Read-only; output is capped at 512 KiB.",
           {repoArg(), pathArg(),
            {"staged", "boolean", "Read the index diff instead of the working tree diff.", none, none, false},
            {"context", "integer", "Context lines; omit to use the Fernquill setting.", 0, 20, false},
            {"oldRev", "string", "Optional base revision for a commit comparison.", none, none, false},
            {"newRev", "string", "Optional target revision for a commit comparison.", none, none, false},
            {"ignoreWhitespace", "boolean", "Ignore whitespace changes.", none, none, false}}),
      tool("git_log",
           "List commits with hash, author, subject and time. Supports a branch, path, pagination and filters. "
           "Read-only; limit is capped at 100 commits.",
           {repoArg(),
            {"branch", "string", "Branch or revision; empty uses HEAD.", none, none, false},
            {"path", "string", "Only commits touching this repository-relative path.", none, none, false},
            {"skip", "integer", nullptr, 0, none, false},
            {"limit", "integer", "Commits to return (default 20, maximum 100).", 1, 100, false},
            {"all", "boolean", "Include every ref.", none, none, false},
            {"grep", "string", "Case-insensitive subject/body filter.", none, none, false},
            {"author", "string", "Author substring filter.", none, none, false},
            {"since", "string", "Lower time bound, e.g. 2024-01-01.", none, none, false},
            {"until", "string", "Upper time bound.", none, none, false}}),
      tool("git_branches", "List local and remote branches with hash, upstream and ahead/behind counts. Read-only.",
           {repoArg()}),
      tool("git_remotes", "List configured remotes with credential-free fetch and push URLs. Read-only.", {repoArg()}),
      tool("git_stashes", "List stash entries. Read-only; stashes are never applied, popped or dropped.", {repoArg()}),
      tool("files_search",
           "Search file names or file contents in an open repository. Content search uses git grep and respects "
           ".gitignore. Read-only; results are capped at 500.",
           {repoArg(),
            {"query", "string", "Search text.", none, none, true},
            {"content", "boolean", "Search contents instead of file names.", none, none, false},
            {"regex", "boolean", "Treat query as a regular expression.", none, none, false},
            {"caseSensitive", "boolean", "Match case exactly.", none, none, false},
            {"maxResults", "integer", "Maximum matches (default 100, maximum 500).", 1, 500, false}}),
      tool("files_read",
           "Read a text file from an open repository, optionally starting near a line. Binary files return metadata "
           "only. Read-only; content is capped at 256 KiB.",
           {repoArg(), pathArg(),
            {"aroundLine", "integer", "Optional 1-based line to center the preview on.", 0, none, false}}),
      tool("git.blame",
           "Annotate each line of a file with the commit that introduced it. Read-only; lines are capped at 1000.",
           {repoArg(), pathArg(),
            {"rev", "string", "Optional revision to blame instead of the working tree.", none, none, false},
            {"maxLines", "integer", "Line cap (default 200, maximum 1000).", 1, 1000, false}}),
      tool("git.tags", "List tags with target object, message and tagger. Read-only; output is capped at 1000 tags.",
           {repoArg()}),
      tool("git.commit",
           "Read one commit's metadata, message body and changed files. Read-only; the body is capped at 16 KiB and "
           "files at 500. Use git_diff for patches.",
           {repoArg(), {"hash", "string", "Commit SHA or revision.", none, none, true}}),
      tool("git.diffRefs", "Return the unified diff between two revisions. Read-only; output is capped at 512 KiB.",
           {repoArg(),
            {"oldRev", "string", "Base revision.", none, none, true},
            {"newRev", "string", "Target revision.", none, none, true}}),
      tool("git.fetch",
           "Fetch one remote or every remote. Requires explicit user approval: this call returns approval_required "
           "and does not change the repository until approved.",
           {repoArg(), {"remote", "string", "Remote name; omit to fetch every remote.", none, none, false}}),
      tool("index.stage",
           "Stage one file. Requires explicit user approval: this call returns approval_required and does not touch "
           "the index until approved.",
           {repoArg(), pathArg()}),
      tool("index.unstage",
           "Unstage one file. Requires explicit user approval: this call returns approval_required and does not "
           "touch the index until approved.",
           {repoArg(), pathArg()}),
      tool("approval.resolve",
           "Withdraw an approval_required request created by git.fetch, index.stage or index.unstage, or learn "
           "what became of it. Only the user can approve a request, in Fernquill. Unknown ids are rejected and "
           "execute nothing.",
           {{"approvalId", "string", "The approvalId returned by the mutating tool call.", none, none, true},
            {"approve", "boolean",
             "False withdraws a pending request. True approves nothing: it waits up to 30 seconds for the user's "
             "answer and returns the status (pending, executed, failed, denied or expired).",
             none, none, true}}),
  };
}

}  // namespace fq::mcp
