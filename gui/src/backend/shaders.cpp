// WGSL programs of the renderer.
//
// One fragment entry point per shape family, so that a solid rectangle never pays for texture
// samples or derivatives: fs_solid (vertex colour), fs_sdf (signed-distance shapes and effects,
// branching by the shape code in shape.w), fs_text (MSDF glyphs), fs_texture (user textures).
// fs_main handles every shape code, for vertex data that mixes them. Derivatives in fs_sdf sit
// inside the per-shape branches: every fragment of a triangle takes the same branch (the code is
// constant over a primitive), so the derivatives are well defined.
// fs_sdf takes the two screen derivatives of uv once, before branching (derivatives must sit in
// uniform control flow), and each branch turns them into the anti-aliasing width of its own
// distance: for a distance with unit gradient n in uv space that is |n . ddx| + |n . ddy|, what
// fwidth of the distance gives. fs_main computes its derivatives and samples before branching.
// Textures have a single level, so every sample names level 0: on a software rasterizer that
// spares the level-of-detail arithmetic of each sample, most of a glyph's cost.

#include "zentra/backend/wgpu_backend.hpp"

namespace zentra::backend {

// Shape codes arrive as floats in shape.w, so each is matched by a band around its integer: 0.5 to
// 1.5 means code 1. fs_sdf and fs_main repeat the same distance formulas, so a change to a shape
// belongs in both, and for rounded rectangles in fs_rounded_rect too. Distances are negative
// inside; coverage gives 0.5 exactly on the edge. Glyphs use the median channel: (0.2, 0.9, 0.6)
// gives max(0.2, min(0.9, 0.6)) = 0.6, and alpha is half at 0.4. vs_mesh writes code -1, which
// fs_main returns as plain colour. Binding numbers and vertex locations must match the pipeline's
// layouts.
const char* const kUiShaderSource = R"WGSL(
struct Uniforms {
    projection: mat4x4<f32>,
};

@group(0) @binding(0) var<uniform> uniforms: Uniforms;
@group(0) @binding(1) var font_texture: texture_2d_array<f32>;
@group(0) @binding(2) var font_sampler: sampler;
@group(0) @binding(3) var user_texture: texture_2d<f32>;
@group(0) @binding(4) var user_sampler: sampler;

struct VertexInput {
    @location(0) position: vec3<f32>,
    @location(1) color: vec4<f32>,
    @location(2) uv: vec2<f32>,
    @location(3) shape: vec4<f32>,
};

struct VertexOutput {
    @builtin(position) clip_position: vec4<f32>,
    @location(0) color: vec4<f32>,
    @location(1) uv: vec2<f32>,
    @location(2) shape: vec4<f32>,
};

@vertex
fn vs_main(in: VertexInput) -> VertexOutput {
    var out: VertexOutput;
    out.clip_position = uniforms.projection * vec4<f32>(in.position, 1.0);
    out.color = in.color;
    out.uv = in.uv;
    out.shape = in.shape;
    return out;
}

fn coverage(sdf: f32, aa: f32) -> f32 {
    let w = max(aa, 1e-5);
    return 1.0 - smoothstep(-w, w, sdf);
}

fn cross_sdf(p: vec2<f32>, arm: f32) -> f32 {
    return min(max(p.x - 1.0, p.y - arm * 0.5), max(p.y - 1.0, p.x - arm * 0.5));
}

fn rounded_rect_sdf(p: vec2<f32>, half_size: vec2<f32>, r: f32) -> f32 {
    let q = abs(p) - half_size + vec2<f32>(r);
    return length(max(q, vec2<f32>(0.0))) + min(max(q.x, q.y), 0.0) - r;
}

// Interleaved gradient noise of a pixel, the dither of soft shadows.
fn dither(frag: vec2<f32>) -> f32 {
    let p = floor(frag);
    return fract(52.9829189 * fract(0.06711056 * p.x + 0.00583715 * p.y));
}

// Soft shadow in units of the blur: smoothstep falloff over the blur from the edge.
fn shadow_color(in: VertexOutput) -> vec4<f32> {
    let d = rounded_rect_sdf(in.uv, in.shape.xy, in.shape.z);
    let t = clamp(0.5 - d * 0.5, 0.0, 1.0);
    let noise = (dither(in.clip_position.xy) - 0.5) / 255.0;
    return vec4<f32>(clamp(in.color.rgb + vec3<f32>(noise), vec3<f32>(0.0), vec3<f32>(1.0)),
                     in.color.a * t * t * (3.0 - 2.0 * t));
}

// Ring in units of its width: covered between the inner edge and one width outside it, with a
// one-pixel anti-aliased ramp on both sides.
fn rect_ring_alpha(in: VertexOutput, pixel: f32) -> f32 {
    let d = rounded_rect_sdf(in.uv, in.shape.xy, in.shape.z) / pixel;
    let w = 1.0 / pixel;
    return clamp(d + 0.5, 0.0, 1.0) * clamp(0.5 - (d - w), 0.0, 1.0);
}

@fragment
fn fs_solid(in: VertexOutput) -> @location(0) vec4<f32> {
    return in.color;
}

@fragment
fn fs_text(in: VertexOutput) -> @location(0) vec4<f32> {
    let msdf = textureSampleLevel(font_texture, font_sampler, in.uv, i32(in.shape.x), 0.0).rgb;
    let median = max(min(msdf.r, msdf.g), min(max(msdf.r, msdf.g), msdf.b));
    let w = clamp(fwidth(median), 0.1, 0.25);
    return vec4<f32>(in.color.rgb, in.color.a * smoothstep(0.4 - w, 0.4 + w, median));
}

@fragment
fn fs_texture(in: VertexOutput) -> @location(0) vec4<f32> {
    let t = textureSampleLevel(user_texture, user_sampler, in.uv, 0.0);
    return vec4<f32>(t.rgb * in.color.rgb, t.a * in.color.a);
}

// Anti-aliasing width of a distance whose gradient in uv space has direction n.
fn aa_width(n: vec2<f32>, ddx: vec2<f32>, ddy: vec2<f32>) -> f32 {
    return abs(dot(n, ddx)) + abs(dot(n, ddy));
}

fn unit_or_zero(v: vec2<f32>) -> vec2<f32> {
    let l = length(v);
    if (l > 1e-12) {
        return v / l;
    }
    return vec2<f32>(0.0);
}

// The commonest distance-field shapes each have a program of their own: a software
// rasteriser runs every branch of a program for every fragment, so one with all shapes costs
// a rounded rectangle the arcs' trigonometry too.
@fragment
fn fs_rounded_rect(in: VertexOutput) -> @location(0) vec4<f32> {
    let uv = in.uv;
    let aa = aa_width(unit_or_zero(uv), dpdx(uv), dpdy(uv));
    let sdf = rounded_rect_sdf(uv, in.shape.xy, in.shape.z);
    return vec4<f32>(in.color.rgb, in.color.a * coverage(sdf, aa));
}

@fragment
fn fs_shadow(in: VertexOutput) -> @location(0) vec4<f32> {
    return shadow_color(in);
}

@fragment
fn fs_rect_ring(in: VertexOutput) -> @location(0) vec4<f32> {
    let pixel = max(abs(dpdx(in.uv).x), 1e-6);
    return vec4<f32>(in.color.rgb, in.color.a * rect_ring_alpha(in, pixel));
}

@fragment
fn fs_sdf(in: VertexOutput) -> @location(0) vec4<f32> {
    let s = in.shape.w;
    let uv = in.uv;
    let color = in.color;
    let ddx = dpdx(uv);
    let ddy = dpdy(uv);
    if (s > 9.5 && s < 10.5) {
        return shadow_color(in);
    }
    if (s > 10.5) {
        return vec4<f32>(color.rgb, color.a * rect_ring_alpha(in, max(abs(ddx.x), 1e-6)));
    }
    let d = length(uv);
    let n = unit_or_zero(uv);
    let aa_d = aa_width(n, ddx, ddy);
    if (s < 1.5) {
        if (s < 0.5) {
            return color;
        }
        let sdf = rounded_rect_sdf(uv, in.shape.xy, in.shape.z);
        return vec4<f32>(color.rgb, color.a * coverage(sdf, aa_d));
    }
    if (s < 2.5) {
        return vec4<f32>(color.rgb, color.a * coverage(d - 1.0, aa_d));
    }
    if (s < 3.5 || (s > 6.5 && s < 7.5)) {
        let hl = in.shape.x;
        let cx = clamp(uv.x, -hl, hl);
        let along = vec2<f32>(uv.x - cx, uv.y);
        let dc = length(along);
        var alpha = coverage(dc - 1.0, aa_width(unit_or_zero(along), ddx, ddy));
        if (s > 6.5) {
            let pattern = max(in.shape.y, 1e-6);
            let dash_t = (uv.x + hl) / pattern;
            let dash_w = (abs(ddx.x) + abs(ddy.x)) / pattern * 1.5;
            let ratio = in.shape.z;
            let f = fract(dash_t);
            alpha = alpha * smoothstep(0.0, dash_w, f) * (1.0 - smoothstep(ratio - dash_w, ratio, f));
        }
        return vec4<f32>(color.rgb, color.a * alpha);
    }
    if (s < 4.5) {
        let sdf = max(d - 1.0, in.shape.y - d);
        return vec4<f32>(color.rgb, color.a * coverage(sdf, aa_d));
    }
    if (s < 5.5) {
        let t = 3.0 * d;
        return vec4<f32>(color.rgb, color.a * exp(-0.5 * t * t));
    }
    if (s < 6.5) {
        let inner = in.shape.x;
        let a0 = in.shape.y;
        let a1 = in.shape.z;
        let angle = atan2(uv.y, uv.x);
        var delta = angle - (a0 + a1) * 0.5;
        delta = delta - floor((delta + 3.14159265) / 6.28318530) * 6.28318530;
        var sdf: f32;
        if (abs(delta) <= (a1 - a0) * 0.5) {
            sdf = max(d - 1.0, inner - d);
        } else {
            let m = (1.0 + inner) * 0.5;
            let h = (1.0 - inner) * 0.5;
            let c0 = m * vec2<f32>(cos(a0), sin(a0));
            let c1 = m * vec2<f32>(cos(a1), sin(a1));
            sdf = min(length(uv - c0), length(uv - c1)) - h;
        }
        return vec4<f32>(color.rgb, color.a * coverage(sdf, aa_d));
    }
    let p = abs(uv);
    let style = in.shape.x;
    let inner = in.shape.y;
    var sdf: f32;
    if (style < 0.5) {
        sdf = d - 1.0;
    } else if (style < 1.5) {
        sdf = max(d - 1.0, inner - d);
    } else if (style < 2.5) {
        sdf = cross_sdf(p, 1.0 - inner);
    } else if (style < 3.5) {
        let r = vec2<f32>((uv.x + uv.y) * 0.7071, (uv.y - uv.x) * 0.7071);
        sdf = cross_sdf(abs(r), 1.0 - inner);
    } else if (style < 4.5) {
        let e = (p.x + p.y) * 0.7071;
        sdf = max(e - 1.0, (1.0 - inner * 0.5) - e);
    } else {
        let b = max(p.x, p.y);
        sdf = max(b - 1.0, (1.0 - (1.0 - inner) * 0.5) - b);
    }
    return vec4<f32>(color.rgb, color.a * coverage(sdf, aa_d));
}

struct MeshInput {
    @location(0) position: vec2<f32>,
    @location(1) extrude: vec2<f32>,
    @location(2) coverage: vec2<f32>,
    @location(3) linear: vec4<f32>,
    @location(4) offset: vec2<f32>,
    @location(5) color: vec4<f32>,
    @location(6) depth: f32,
};

// A retained mesh instance: the placement's affine map, plus the anti-aliasing extrusion in
// pixels (the map's uniform scale taken out of it, so the fringe stays one pixel at any zoom
// and a stroke keeps its width). uv carries the coverage terms (edge, reach) to fs_mesh.
@vertex
fn vs_mesh(in: MeshInput) -> VertexOutput {
    let a = in.linear.xy;
    let b = in.linear.zw;
    let placed = a * in.position.x + b * in.position.y + in.offset;
    let scale = sqrt(max(abs(a.x * b.y - a.y * b.x), 1e-20));
    let pixel = (a * in.extrude.x + b * in.extrude.y) / scale;
    var out: VertexOutput;
    out.clip_position = uniforms.projection * vec4<f32>(placed + pixel, in.depth, 1.0);
    out.color = in.color;
    out.uv = in.coverage;
    out.shape = vec4<f32>(0.0, 0.0, 0.0, -1.0);
    return out;
}

// Coverage of a retained mesh: the distance to the nearer side of a stroke, or the fill's
// fringe ramp.
@fragment
fn fs_mesh(in: VertexOutput) -> @location(0) vec4<f32> {
    return vec4<f32>(in.color.rgb, in.color.a * clamp(in.uv.y - abs(in.uv.x), 0.0, 1.0));
}

@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {
    let s = in.shape.w;
    let uv = in.uv;
    let color = in.color;

    // Everything that needs derivatives or implicit-level samples, in uniform control flow.
    let d = length(uv);
    let aa_d = fwidth(d);
    let p = abs(uv);
    let aa_rect = fwidth(length(p));
    let hl = in.shape.x;
    let cx = clamp(uv.x, -hl, hl);
    let dc = length(vec2<f32>(uv.x - cx, uv.y));
    let aa_capsule = fwidth(dc);
    let dash_t = (uv.x + hl) / max(in.shape.y, 1e-6);
    let dash_w = fwidth(dash_t) * 1.5;
    let layer = i32(in.shape.x);
    let msdf = textureSampleLevel(font_texture, font_sampler, uv, layer, 0.0).rgb;
    let median = max(min(msdf.r, msdf.g), min(max(msdf.r, msdf.g), msdf.b));
    let text_w = clamp(fwidth(median), 0.1, 0.25);
    let tex = textureSampleLevel(user_texture, user_sampler, uv, 0.0);
    let ring_px = max(abs(dpdx(uv.x)), 1e-6);

    if (s > 0.5 && s < 1.5) {
        // Rounded rectangle: x = half-width, y = half-height, z = corner radius.
        let r = in.shape.z;
        let q = p - vec2<f32>(in.shape.x - r, in.shape.y - r);
        let sdf = length(max(q, vec2<f32>(0.0))) + min(max(q.x, q.y), 0.0) - r;
        return vec4<f32>(color.rgb, color.a * coverage(sdf, aa_rect));
    }
    if (s > 1.5 && s < 2.5) {
        return vec4<f32>(color.rgb, color.a * coverage(d - 1.0, aa_d));
    }
    if (s > 2.5 && s < 3.5) {
        return vec4<f32>(color.rgb, color.a * coverage(dc - 1.0, aa_capsule));
    }
    if (s > 3.5 && s < 4.5) {
        let sdf = max(d - 1.0, in.shape.y - d);
        return vec4<f32>(color.rgb, color.a * coverage(sdf, aa_d));
    }
    if (s > 4.5 && s < 5.5) {
        let t = 3.0 * d;
        return vec4<f32>(color.rgb, color.a * exp(-0.5 * t * t));
    }
    if (s > 5.5 && s < 6.5) {
        let inner = in.shape.x;
        let a0 = in.shape.y;
        let a1 = in.shape.z;
        let angle = atan2(uv.y, uv.x);
        var delta = angle - (a0 + a1) * 0.5;
        delta = delta - floor((delta + 3.14159265) / 6.28318530) * 6.28318530;
        var sdf: f32;
        if (abs(delta) <= (a1 - a0) * 0.5) {
            sdf = max(d - 1.0, inner - d);
        } else {
            let m = (1.0 + inner) * 0.5;
            let h = (1.0 - inner) * 0.5;
            let c0 = m * vec2<f32>(cos(a0), sin(a0));
            let c1 = m * vec2<f32>(cos(a1), sin(a1));
            sdf = min(length(uv - c0), length(uv - c1)) - h;
        }
        return vec4<f32>(color.rgb, color.a * coverage(sdf, aa_d));
    }
    if (s > 6.5 && s < 7.5) {
        let ratio = in.shape.z;
        let f = fract(dash_t);
        let dash = smoothstep(0.0, dash_w, f) * (1.0 - smoothstep(ratio - dash_w, ratio, f));
        return vec4<f32>(color.rgb, color.a * coverage(dc - 1.0, aa_capsule) * dash);
    }
    if (s > 7.5 && s < 8.5) {
        let style = in.shape.x;
        let inner = in.shape.y;
        var sdf: f32;
        if (style < 0.5) {
            sdf = d - 1.0;
        } else if (style < 1.5) {
            sdf = max(d - 1.0, inner - d);
        } else if (style < 2.5) {
            sdf = cross_sdf(p, 1.0 - inner);
        } else if (style < 3.5) {
            let r = vec2<f32>((uv.x + uv.y) * 0.7071, (uv.y - uv.x) * 0.7071);
            sdf = cross_sdf(abs(r), 1.0 - inner);
        } else if (style < 4.5) {
            let e = (p.x + p.y) * 0.7071;
            sdf = max(e - 1.0, (1.0 - inner * 0.5) - e);
        } else {
            let b = max(p.x, p.y);
            sdf = max(b - 1.0, (1.0 - (1.0 - inner) * 0.5) - b);
        }
        return vec4<f32>(color.rgb, color.a * coverage(sdf, aa_d));
    }
    if (s > 8.5 && s < 9.5) {
        return vec4<f32>(tex.rgb * color.rgb, tex.a * color.a);
    }
    if (s > 9.5 && s < 10.5) {
        return shadow_color(in);
    }
    if (s > 10.5 && s < 11.5) {
        return vec4<f32>(color.rgb, color.a * rect_ring_alpha(in, ring_px));
    }
    if (s < -0.5 || uv.x < 0.0 || uv.y < 0.0) {
        return color;
    }
    let alpha = smoothstep(0.4 - text_w, 0.4 + text_w, median);
    return vec4<f32>(color.rgb, color.a * alpha);
}
)WGSL";

// Separate program for lit 3D meshes, with its own uniform block at group 0, binding 0: two
// matrices and three vec4, 176 bytes in this order. Lighting happens in view space, so camera_pos
// and light_dir must be given there, and light_dir points towards the light. light_params holds
// ambient, diffuse, specular strength and specular exponent: with (0.2, 0.6, 0.2, 32), a surface
// facing both light and half vector gets 0.2 + 0.6 + 0.2 = 1.0. Normals are normalised again per
// fragment because interpolation shortens them. They use the upper 3x3 of model_view, which suits
// rotation and uniform scale.
const char* const kMeshShaderSource = R"WGSL(
struct Mesh3DUniforms {
    mvp: mat4x4<f32>,
    model_view: mat4x4<f32>,
    camera_pos: vec4<f32>,
    light_dir: vec4<f32>,
    light_params: vec4<f32>,
};

@group(0) @binding(0) var<uniform> mesh: Mesh3DUniforms;

struct MeshInput {
    @location(0) position: vec3<f32>,
    @location(1) normal: vec3<f32>,
    @location(2) color: vec4<f32>,
};

struct MeshOutput {
    @builtin(position) clip_position: vec4<f32>,
    @location(0) normal: vec3<f32>,
    @location(1) color: vec4<f32>,
    @location(2) view_position: vec3<f32>,
};

@vertex
fn vs_mesh3d(in: MeshInput) -> MeshOutput {
    var out: MeshOutput;
    out.clip_position = mesh.mvp * vec4<f32>(in.position, 1.0);
    let normal_matrix = mat3x3<f32>(mesh.model_view[0].xyz, mesh.model_view[1].xyz,
                                    mesh.model_view[2].xyz);
    out.normal = normalize(normal_matrix * in.normal);
    out.color = in.color;
    out.view_position = (mesh.model_view * vec4<f32>(in.position, 1.0)).xyz;
    return out;
}

@fragment
fn fs_mesh3d(in: MeshOutput) -> @location(0) vec4<f32> {
    let n = normalize(in.normal);
    let l = normalize(mesh.light_dir.xyz);
    let v = normalize(mesh.camera_pos.xyz - in.view_position);
    let h = normalize(l + v);
    let lighting = mesh.light_params.x + max(dot(n, l), 0.0) * mesh.light_params.y +
                   pow(max(dot(n, h), 0.0), mesh.light_params.w) * mesh.light_params.z;
    return vec4<f32>(clamp(in.color.rgb * lighting, vec3<f32>(0.0), vec3<f32>(1.0)), in.color.a);
}
)WGSL";

}  // namespace zentra::backend
