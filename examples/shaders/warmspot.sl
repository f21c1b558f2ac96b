/* warmspot: a spot light with a warm tint and a soft edge. */
light warmspot(float intensity = 1;
               color lightcolor = color "rgb" (1, 0.85, 0.6);
               point from = point "shader" (0, 0, 0);
               point to = point "shader" (0, 0, 1);
               float coneangle = radians(30), conedeltaangle = radians(5);
               float beamdistribution = 2;
               output varying float shadowed = 0)
{
    uniform vector A = normalize(to - from);
    uniform float cosoutside = cos(coneangle);
    uniform float cosinside = cos(coneangle - conedeltaangle);
    illuminate(from, A, coneangle) {
        float cosangle = L . A / length(L);
        float atten = pow(cosangle, beamdistribution) / (L . L);
        atten *= smoothstep(cosoutside, cosinside, cosangle);
        Cl = atten * intensity * lightcolor;
    }
}
