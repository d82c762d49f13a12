/* The typography style generator's page script: a few themes, and CSS made from a config
   record. The generator calls window.typographyConfig.getThemeNames(), initialize(name),
   update(config) and getCSS(); the CSS of the current config is kept in the style element
   with the id "typography-styles". */
(function () {
  "use strict";

  var families = {
    sans: ["system-ui", "-apple-system", "Segoe UI", "Noto Sans", "DejaVu Sans", "sans-serif"],
    serif: ["Georgia", "Noto Serif", "DejaVu Serif", "serif"],
    mono: ["DejaVu Sans Mono", "Liberation Mono", "monospace"]
  };

  function theme(values) {
    var base = {
      baseFontSize: "16px",
      baseLineHeight: 1.45,
      scaleRatio: 2,
      paragraphSpacing: 0.5,
      headerFontFamily: families.sans,
      headerWeight: "700",
      headerGray: "#222222",
      h1Color: "#222222", h2Color: "#222222", h3Color: "#222222",
      h4Color: "#333333", h5Color: "#333333", h6Color: "#555555",
      bodyFontFamily: families.serif,
      bodyWeight: "400",
      boldWeight: "700",
      bodyGray: "#333333",
      backgroundColor: "#FFFFFF",
      baseTextColor: "#333333",
      linkColor: "#1F5FBF",
      emphasisColor: "#333333",
      strongColor: "#222222",
      wrapperPadding: "20px",
      paragraphIndent: "0px",
      listIndent: "24px",
      blockquoteIndent: "20px"
    };
    for (var key in values) base[key] = values[key];
    return base;
  }

  var themes = {
    "Classic": theme({}),
    "Modern": theme({
      baseFontSize: "17px", baseLineHeight: 1.6, scaleRatio: 1.8,
      bodyFontFamily: families.sans, headerWeight: "600", linkColor: "#0A7A5A"
    }),
    "Editorial": theme({
      baseFontSize: "18px", baseLineHeight: 1.7, scaleRatio: 2.4, paragraphSpacing: 0,
      headerFontFamily: families.serif, paragraphIndent: "24px", linkColor: "#9A3412",
      backgroundColor: "#FFFDF8"
    }),
    "Compact": theme({
      baseFontSize: "14px", baseLineHeight: 1.35, scaleRatio: 1.5, paragraphSpacing: 0.3,
      bodyFontFamily: families.sans, wrapperPadding: "10px", listIndent: "18px"
    }),
    "Night": theme({
      backgroundColor: "#1E1F22", baseTextColor: "#D8D8D8", bodyGray: "#D8D8D8",
      headerGray: "#F0F0F0", h1Color: "#F0F0F0", h2Color: "#F0F0F0", h3Color: "#E8E8E8",
      h4Color: "#E0E0E0", h5Color: "#D0D0D0", h6Color: "#B0B0B0", linkColor: "#7FB3F0",
      emphasisColor: "#D8D8D8", strongColor: "#FFFFFF", bodyFontFamily: families.sans
    })
  };
  var themeOrder = ["Classic", "Modern", "Editorial", "Compact", "Night"];

  var current = theme({});

  function copy(value) {
    return JSON.parse(JSON.stringify(value));
  }

  function number(value, fallback) {
    var n = parseFloat(value);
    return isFinite(n) ? n : fallback;
  }

  function familyList(value, fallback) {
    var list = Array.isArray(value) && value.length ? value : fallback;
    return list.map(function (name) {
      name = String(name).replace(/["\\<>{};]/g, "");
      return /^[a-z-]+$/.test(name) ? name : '"' + name + '"';
    }).join(", ");
  }

  function cssValue(value, fallback) {
    var text = value === undefined || value === null ? fallback : String(value);
    return /^[#(),.%\w\s-]*$/.test(text) ? text : fallback;
  }

  function css(config) {
    var size = number(config.baseFontSize, 16);
    var lineHeight = number(config.baseLineHeight, 1.45);
    var ratio = Math.max(1, number(config.scaleRatio, 2));
    var rhythm = number(config.paragraphSpacing, 0.5) * lineHeight;
    var headerFamily = familyList(config.headerFontFamily, families.sans);
    var bodyFamily = familyList(config.bodyFontFamily, families.serif);
    var out = [];
    out.push("body {");
    out.push("  background: " + cssValue(config.backgroundColor, "#FFFFFF") + ";");
    out.push("  color: " + cssValue(config.baseTextColor || config.bodyGray, "#333333") + ";");
    out.push("  font-family: " + bodyFamily + ";");
    out.push("  font-size: " + size + "px;");
    out.push("  font-weight: " + cssValue(config.bodyWeight, "400") + ";");
    out.push("  line-height: " + lineHeight + ";");
    out.push("  margin: 0;");
    out.push("}");
    out.push("#wrapper { padding: " + cssValue(config.wrapperPadding, "0px") + "; }");
    out.push("p { margin: 0 0 " + rhythm.toFixed(3) + "em; text-indent: " +
             cssValue(config.paragraphIndent, "0px") + "; }");
    out.push("ul, ol { margin: 0 0 " + rhythm.toFixed(3) + "em; padding-left: " +
             cssValue(config.listIndent, "0px") + "; }");
    out.push("blockquote { margin: 0 0 " + rhythm.toFixed(3) + "em; padding-left: " +
             cssValue(config.blockquoteIndent, "0px") + "; border-left: 3px solid " +
             cssValue(config.headerGray, "#CCCCCC") + "; }");
    out.push("a { color: " + cssValue(config.linkColor, "#1F5FBF") + "; }");
    out.push("em { color: " + cssValue(config.emphasisColor, "inherit") + "; }");
    out.push("strong, b { color: " + cssValue(config.strongColor, "inherit") +
             "; font-weight: " + cssValue(config.boldWeight, "700") + "; }");
    out.push("h1, h2, h3, h4, h5, h6 {");
    out.push("  font-family: " + headerFamily + ";");
    out.push("  font-weight: " + cssValue(config.headerWeight, "700") + ";");
    out.push("  color: " + cssValue(config.headerGray, "#222222") + ";");
    out.push("  line-height: 1.2;");
    out.push("  margin: " + (rhythm * 2).toFixed(3) + "em 0 " + rhythm.toFixed(3) + "em;");
    out.push("}");
    for (var level = 1; level <= 6; level++) {
      var em = Math.pow(ratio, (6 - level) / 5);
      var color = config["h" + level + "Color"];
      out.push("h" + level + " { font-size: " + em.toFixed(3) + "em;" +
               (color ? " color: " + cssValue(color, "inherit") + ";" : "") + " }");
    }
    return out.join("\n") + "\n";
  }

  function apply() {
    var element = document.getElementById("typography-styles");
    if (element) element.textContent = css(current);
  }

  window.typographyConfig = {
    getThemeNames: function () {
      return themeOrder.slice();
    },
    initialize: function (name) {
      var chosen = themes.hasOwnProperty(name) ? themes[name] : themes[themeOrder[0]];
      current = copy(chosen);
      current.theme = String(name);
      apply();
      return copy(current);
    },
    update: function (config) {
      if (config && typeof config === "object") current = copy(config);
      apply();
      return true;
    },
    getCSS: function () {
      return css(current);
    }
  };
  apply();
})();
true;
