// Validates glb files with gltf-validator: a version-1 file after gltf-pipeline has upgraded it to
// glTF 2.0, a version-2 file as it is. Prints one JSON line per file: errors, warnings and their
// codes. Exit 1 on errors, and for a version-2 file on warnings too (modelmanager writes that version
// itself, so nothing in it has an upgrade to blame).
"use strict";
const fs = require("fs");
const path = require("path");
const pipeline = require("gltf-pipeline");
const validator = require("gltf-validator");

async function check(file) {
  const glb = fs.readFileSync(file);
  const version = glb.length >= 8 ? glb.readUInt32LE(4) : 0;
  const bytes =
    version === 2 ? glb : (await pipeline.processGlb(glb, { resourceDirectory: path.dirname(file) })).glb;
  const report = await validator.validateBytes(new Uint8Array(bytes), { maxIssues: 200 });
  const issues = report.issues.messages;
  const codes = (severity) => [...new Set(issues.filter((m) => m.severity === severity).map((m) => m.code))];
  const shown = (severity) =>
    issues.filter((m) => m.severity === severity).slice(0, 5).map((m) => `${m.pointer || ""} ${m.message}`);
  const result = {
    file: path.basename(file),
    version,
    errors: report.issues.numErrors,
    warnings: report.issues.numWarnings,
    errorCodes: codes(0),
    warningCodes: codes(1),
    infoCodes: codes(2),
    triangles: report.info ? report.info.totalTriangleCount : 0,
    errorMessages: shown(0),
  };
  if (version === 2) result.warningMessages = shown(1);
  console.log(JSON.stringify(result));
  // A file that upgrades to an empty scene would validate cleanly: require its triangles too.
  return result.errors === 0 && (version !== 2 || result.warnings === 0) && result.triangles > 0;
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
