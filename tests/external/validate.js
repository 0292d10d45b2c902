// Upgrades a version-1 glb to glTF 2.0 with gltf-pipeline and validates the result with
// gltf-validator. Prints one JSON line per file: errors, warnings and their codes. Exit 1 on errors.
"use strict";
const fs = require("fs");
const path = require("path");
const pipeline = require("gltf-pipeline");
const validator = require("gltf-validator");

async function check(file) {
  const glb = fs.readFileSync(file);
  const upgraded = await pipeline.processGlb(glb, { resourceDirectory: path.dirname(file) });
  const report = await validator.validateBytes(new Uint8Array(upgraded.glb), { maxIssues: 200 });
  const issues = report.issues.messages;
  const codes = (severity) => [...new Set(issues.filter((m) => m.severity === severity).map((m) => m.code))];
  const result = {
    file: path.basename(file),
    errors: report.issues.numErrors,
    warnings: report.issues.numWarnings,
    errorCodes: codes(0),
    warningCodes: codes(1),
    infoCodes: codes(2),
    triangles: report.info ? report.info.totalTriangleCount : 0,
    errorMessages: issues.filter((m) => m.severity === 0).slice(0, 5).map((m) => `${m.pointer || ""} ${m.message}`),
  };
  console.log(JSON.stringify(result));
  // A file that upgrades to an empty scene would validate cleanly: require its triangles too.
  return result.errors === 0 && result.triangles > 0;
}

(async () => {
  let ok = true;
  for (const file of process.argv.slice(2)) {
    try {
      ok = (await check(file)) && ok;
    } catch (e) {
      console.log(JSON.stringify({ file: path.basename(file), errors: 1, exception: String(e) }));
      ok = false;
    }
  }
  process.exit(ok ? 0 : 1);
})();
