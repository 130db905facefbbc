// The variant table of a tarvex report: rows drawn from the JSON data of
// the page, filtered by the text typed (every word must appear in the row),
// sorted by the column whose header was clicked (again: the other way),
// and shown a page at a time.
(function () {
  "use strict";
  var node = document.getElementById("vdata");
  if (!node) return;
  var data = JSON.parse(node.textContent);
  var table = document.getElementById("vtable");
  var head = table.tHead, body = table.tBodies[0];
  var filter = document.getElementById("vfilter");
  var count = document.getElementById("vcount");
  var more = document.getElementById("vmore");
  var page = 200, shown = page;
  var order = [], rows = [], sortCol = -1, sortDir = 1;
  var i, j;
  var text = [];
  for (i = 0; i < data.n; i++) {
    var t = [];
    for (j = 0; j < data.columns.length; j++) t.push(data.texts[j][i]);
    text.push(t.join(" ").toLowerCase());
    order.push(i);
  }
  var tr = document.createElement("tr");
  data.columns.forEach(function (col, k) {
    var th = document.createElement("th");
    th.textContent = col.label;
    th.setAttribute("scope", "col");
    th.setAttribute("aria-sort", "none");
    th.tabIndex = 0;
    th.title = "Sort by " + col.label;
    th.addEventListener("click", function () { sortBy(k); });
    th.addEventListener("keydown", function (e) {
      if (e.key === "Enter" || e.key === " ") { e.preventDefault(); sortBy(k); }
    });
    tr.appendChild(th);
  });
  head.appendChild(tr);

  function compare(k, dir) {
    var v = data.values[k], num = data.columns[k].kind === "num";
    return function (a, b) {
      var x = v[a], y = v[b];
      // missing values last, whatever the direction
      if (x === null || y === null) return (x === null) - (y === null) || a - b;
      var c = num ? x - y : (x < y ? -1 : x > y ? 1 : 0);
      return c * dir || a - b;
    };
  }
  function sortBy(k) {
    sortDir = (k === sortCol) ? -sortDir : 1;
    sortCol = k;
    order.sort(compare(k, sortDir));
    Array.prototype.forEach.call(head.rows[0].cells, function (th, m) {
      th.setAttribute("aria-sort", m !== k ? "none" : sortDir > 0 ? "ascending" : "descending");
    });
    draw();
  }
  function matching() {
    var words = filter.value.toLowerCase().split(/\s+/).filter(Boolean);
    if (!words.length) return order.slice();
    return order.filter(function (r) {
      return words.every(function (w) { return text[r].indexOf(w) >= 0; });
    });
  }
  function draw() {
    rows = matching();
    var frag = document.createDocumentFragment();
    var n = Math.min(rows.length, shown);
    for (var a = 0; a < n; a++) {
      var r = rows[a], line = document.createElement("tr");
      for (var k = 0; k < data.columns.length; k++) {
        var td = document.createElement("td");
        if (data.columns[k].kind === "key" && data.csv) {
          var link = document.createElement("a");
          // RFC 7111 fragment: row 1 of the CSV file is its header.
          link.href = data.csv + "#row=" + (r + 2);
          link.textContent = data.texts[k][r];
          link.title = "Row " + (r + 2) + " of " + data.csv;
          td.appendChild(link);
        } else {
          td.textContent = data.texts[k][r];
        }
        line.appendChild(td);
      }
      frag.appendChild(line);
    }
    body.textContent = "";
    body.appendChild(frag);
    count.textContent = (rows.length === data.n ? data.n + " variants" :
      rows.length + " of " + data.n + " variants match") +
      (n < rows.length ? "; the first " + n + " shown" : "");
    more.hidden = n >= rows.length;
  }
  filter.addEventListener("input", function () { shown = page; draw(); });
  more.addEventListener("click", function () { shown += page * 5; draw(); });
  draw();
})();
