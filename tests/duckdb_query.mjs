// Runs one SQL statement in an in-memory DuckDB, in the current folder, and
// prints its rows as a JSON array of objects, as the export's tests read
// them: node duckdb_query.mjs NODE_MODULES_PARENT SQL
import { createRequire } from 'node:module';

const [, , folder, sql] = process.argv;
const require = createRequire(`${folder}/`);
const { DuckDBInstance } = require('@duckdb/node-api');

const instance = await DuckDBInstance.create(':memory:');
const connection = await instance.connect();
const reader = await connection.runAndReadAll(sql);
process.stdout.write(JSON.stringify(reader.getRowObjectsJson()));
