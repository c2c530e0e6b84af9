// Reads a CSV file of rpcsight-export with DuckDB's CSV reader, strictly
// and every field as text, and prints its columns and rows as JSON on
// standard output, a missing value as "": node duckdb_csv.mjs FILE
//
// Exits with status 77 where the DuckDB package is not installed
// (tools/install-deps test installs it into tests/node_modules).
let duckdb;
try {
  duckdb = await import("@duckdb/node-api");
} catch {
  console.log("@duckdb/node-api is not installed");
  process.exit(77);
}

const instance = await duckdb.DuckDBInstance.create(":memory:");
const connection = await instance.connect();
const reader = await connection.runAndReadAll(
  "SELECT * FROM read_csv($path, header = true, all_varchar = true, delim = ',', " +
    "quote = '\"', escape = '\"', strict_mode = true, null_padding = false)",
  { path: process.argv[2] });
const rows = reader.getRows().map((row) => row.map((value) => value ?? ""));
process.stdout.write(JSON.stringify({ columns: reader.columnNames(), rows }) + "\n");
